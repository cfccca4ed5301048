// Times the file comparison tool on two files and reports its peak memory:
//   quirel_diff_bench A B OUT [--reference]
// writes the tool's answer for A against B to OUT and prints "ms=<wall
// milliseconds of the call> cpu_ms=<its user and system time> peak_kb=<peak
// resident set of the process>".
// With --reference the alignment comes from the whole table of prefix LCS
// lengths instead (the yardstick of byte-identical output).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "ai/tools/diff_files_tool.h"
#include "ai/tools/line_diff.h"
#include "framework/files.h"
#include "framework/utf8.h"
#include "lcs_table_reference.h"
#include "workspace/read_file.h"

namespace {

std::string tool_answer(const std::filesystem::path& a, const std::filesystem::path& b) {
  quirel::DiffFilesTool tool;
  quirel::ToolContext context{a.parent_path().string(), quirel::AppHandle(std::make_shared<quirel::AppServices>()),
                              {}, nullptr};
  auto outcome = tool.execute(quirel::Json{{"path_a", a.string()}, {"path_b", b.string()}}, context);
  return std::get<quirel::ToolResult>(outcome).content;
}

std::string reference_answer(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::string text_a = quirel::read_whole_file(a).value(), text_b = quirel::read_whole_file(b).value();
  auto lines = quirel::reference::table_alignment(quirel::split_lines(text_a), quirel::split_lines(text_b));
  return quirel::unified_diff(a.string(), b.string(), lines, 3);
}

double cpu_ms() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: quirel_diff_bench A B OUT [--reference]\n";
    return 2;
  }
  std::filesystem::path a = std::filesystem::canonical(argv[1]), b = std::filesystem::canonical(argv[2]);
  bool reference = argc > 4 && std::string_view(argv[4]) == "--reference";
  double cpu_before = cpu_ms();
  auto start = std::chrono::steady_clock::now();
  std::string answer = reference ? reference_answer(a, b) : tool_answer(a, b);
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  double cpu = cpu_ms() - cpu_before;
  std::ofstream(argv[3], std::ios::binary) << answer;
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("ms=%.2f cpu_ms=%.2f peak_kb=%ld\n", ms, cpu, usage.ru_maxrss);
  return 0;
}
