// The cost of the command sandbox: each command line run through "sh -c"
// as the shell tool runs it, plain and inside the sandbox (its arguments
// made anew for every run, as the tool makes them), in turn:
//   quirel_sandbox_bench WORKSPACE [RUNS]   (a git repository with a README.md)
// prints per line "<median plain ms> <median sandboxed ms> <median of the
// pairwise differences ms> <ratio of the medians>".
// Then the same for a Python run ("python3 -c pass" and a script importing
// json and urllib), plain and in the sandbox of scripts with its network gate.
// With "--once plain|sandboxed LINE" it runs the line once, for timing the
// whole process from outside; "--once-python plain|sandboxed CODE" a script.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ai/tools/command_sandbox.h"
#include "framework/process.h"

namespace {

using quirel::CommandSandbox;
using quirel::ProcessSpec;

double run_ms(const ProcessSpec& spec) {
  auto start = std::chrono::steady_clock::now();
  auto run = quirel::run_process(spec);
  if (!run || !run->status.success()) std::fprintf(stderr, "a run failed: %s\n", run ? run->stderr_bytes.c_str() : run.error().c_str());
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s WORKSPACE [RUNS] | --once plain|sandboxed LINE\n", argv[0]);
    return 2;
  }
  auto tools = std::filesystem::temp_directory_path() / "quirel-sandbox-bench";
  auto sandbox = CommandSandbox::for_host({tools}, [](std::string why) { std::fprintf(stderr, "%s\n", why.c_str()); });
  auto wrapped_as = [&](const ProcessSpec& plain, quirel::SandboxKind kind, const std::filesystem::path& workspace) {
    quirel::SandboxRequest request{kind, workspace};
    if (kind == quirel::SandboxKind::Python) request.writable.push_back(workspace);
    auto spec = sandbox->wrap(plain, request);
    if (!spec) std::exit(1);
    return spec->spec;
  };
  auto wrapped = [&](const std::string& line, const std::filesystem::path& workspace) {
    return wrapped_as(ProcessSpec{"sh", {"-c", line}, workspace}, quirel::SandboxKind::Command, workspace);
  };
  const std::string python = "/usr/bin/python3";
  if (std::string(argv[1]) == "--once-python" && argc == 4) {
    auto workspace = std::filesystem::current_path();
    ProcessSpec plain{python, {"-c", argv[3]}, workspace};
    run_ms(std::string(argv[2]) == "plain" ? plain : wrapped_as(plain, quirel::SandboxKind::Python, workspace));
    return 0;
  }
  if (std::string(argv[1]) == "--once" && argc == 4) {
    auto workspace = std::filesystem::current_path();
    ProcessSpec plain{"sh", {"-c", argv[3]}, workspace};
    run_ms(std::string(argv[2]) == "plain" ? plain : wrapped(argv[3], workspace));
    return 0;
  }
  std::filesystem::path workspace = argv[1];
  int runs = argc > 2 ? std::atoi(argv[2]) : 21;
  // The run plain and wrapped anew each time (wrapping counted), in turn.
  auto measure = [&](const std::string& label, const ProcessSpec& plain, quirel::SandboxKind kind) {
    auto boxed_run_ms = [&] {
      auto start = std::chrono::steady_clock::now();
      ProcessSpec boxed = wrapped_as(plain, kind, workspace);
      double wrapping = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      return wrapping + run_ms(boxed);
    };
    run_ms(plain);
    boxed_run_ms();
    std::vector<double> plain_ms, boxed_ms, extra_ms;
    for (int i = 0; i < runs; ++i) {
      plain_ms.push_back(run_ms(plain));
      boxed_ms.push_back(boxed_run_ms());
      extra_ms.push_back(boxed_ms.back() - plain_ms.back());
    }
    std::printf("%-36s plain %7.1f ms  sandboxed %7.1f ms  extra %6.1f ms  ratio %.2f\n", label.c_str(),
                median(plain_ms), median(boxed_ms), median(extra_ms), median(boxed_ms) / median(plain_ms));
  };
  for (std::string line : {"true", "ls -la", "cat README.md | head -5", "git status --short", "git log --oneline -5"}) {
    measure(line, ProcessSpec{"sh", {"-c", line}, workspace}, quirel::SandboxKind::Command);
  }
  for (std::string code : {"pass", "import json, urllib.request"}) {
    measure("python -c " + code, ProcessSpec{python, {"-c", code}, workspace}, quirel::SandboxKind::Python);
  }
  return 0;
}
