// The in-process half of bench/workspace.sh: runs one workspace operation on
// a prepared fixture and prints its time in milliseconds, then how much it
// found, so that process start-up stays out of the figure and the script can
// check that both sides of a comparison did the same work.
//
//   read FILE          do_read_file                 -> ms, bytes of text
//   list DIR           do_list_directory            -> ms, entries
//   search DIR QUERY   search_files                 -> ms, results
//   grep DIR QUERY     grep_files                   -> ms, results
//   index DIR QUERY    bm25_init, then bm25_search  -> build ms, first query
//                      ms, mean ms of further queries, results
//   chunks DIR         the chunks bm25_init indexes, as SQL rows for the
//                      table chunks(path, content)
//   snapshots FILE N DATA  N versions of FILE's text, each a line longer,
//                      into a snapshot store under DATA -> mean ms per
//                      version, bytes the store holds
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bm25/bm25.h"
#include "workspace/listing.h"
#include "workspace/read_file.h"
#include "workspace/search.h"
#include "workspace/snapshot_store.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRepeatedQueries = 100;

double milliseconds_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int report_failure(const std::string& error) {
  std::fprintf(stderr, "%s\n", error.c_str());
  return 1;
}

// Times `run`, which answers how much it found or the error text.
int timed(const std::function<quirel::Result<size_t>()>& run) {
  auto start = Clock::now();
  auto found = run();
  double elapsed = milliseconds_since(start);
  if (!found) return report_failure(found.error());
  std::printf("%.3f %zu\n", elapsed, *found);
  return 0;
}

int index_and_query(const std::string& dir, std::string_view query) {
  quirel::Bm25State state;
  auto start = Clock::now();
  auto built = quirel::bm25_init(state, dir);
  double build = milliseconds_since(start);
  if (!built) return report_failure(built.error());

  start = Clock::now();
  auto results = quirel::bm25_search(state, query, std::nullopt);
  double first = milliseconds_since(start);
  if (!results) return report_failure(results.error());

  start = Clock::now();
  for (int i = 0; i < kRepeatedQueries; ++i) (void)quirel::bm25_search(state, query, std::nullopt);
  double mean = milliseconds_since(start) / kRepeatedQueries;
  std::printf("%.3f %.3f %.4f %zu\n", build, first, mean, results->size());
  return 0;
}

std::string sql_text(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') quoted += '\'';
    quoted += c;
  }
  return quoted + "'";
}

// The same files and chunks as bm25_init, built outside the state so that
// its documents can be read.
int print_chunks(const std::string& dir) {
  std::vector<std::filesystem::path> files;
  quirel::bm25::collect_files(dir, 0, files);
  if (files.size() > quirel::bm25::MAX_FILES) files.resize(quirel::bm25::MAX_FILES);
  auto index = quirel::Bm25Index::build(dir, files);
  std::string row;
  std::fputs("BEGIN;\n", stdout);
  for (const auto& document : index.documents()) {
    row = "INSERT INTO chunks VALUES(" + sql_text(document.path) + "," + sql_text(document.content) + ");\n";
    std::fwrite(row.data(), 1, row.size(), stdout);
  }
  std::fputs("COMMIT;\n", stdout);
  return 0;
}

// A note saved N times as the user types on: each version differs from the
// one before by a line added in the middle.
int save_versions(const std::string& file, int count, const std::string& data) {
  auto text = quirel::do_read_file(file);
  if (!text) return report_failure(text.error());
  quirel::SnapshotStore store(data);
  std::string content = std::move(*text);
  auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    content.insert(content.size() / 2, "A line typed in version " + std::to_string(i) + ".\n");
    auto created = store.create(file, content);
    if (!created) return report_failure(created.error());
  }
  double elapsed = milliseconds_since(start);
  std::printf("%.3f %llu\n", elapsed / count, static_cast<unsigned long long>(store.stats().size_bytes));
  return 0;
}

int usage() {
  std::fputs("usage: quirel_workspace_bench read FILE | list DIR | search DIR QUERY | grep DIR QUERY |"
             " index DIR QUERY | chunks DIR | snapshots FILE N DATA\n",
             stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  std::string_view command = argv[1];
  std::string path = argv[2];
  if (command == "read" && argc == 3) {
    return timed([&]() -> quirel::Result<size_t> {
      auto text = quirel::do_read_file(path);
      if (!text) return std::move(text).take_error();
      return text->size();
    });
  }
  if (command == "list" && argc == 3) {
    return timed([&]() -> quirel::Result<size_t> {
      auto listing = quirel::do_list_directory(path);
      if (!listing) return std::move(listing).take_error();
      return static_cast<size_t>(listing->total);
    });
  }
  if (command == "search" && argc == 4) {
    return timed([&]() -> quirel::Result<size_t> {
      auto found = quirel::search_files(path, argv[3]);
      if (!found) return std::move(found).take_error();
      return found->size();
    });
  }
  if (command == "grep" && argc == 4) {
    return timed([&]() -> quirel::Result<size_t> {
      auto found = quirel::grep_files(path, argv[3], std::nullopt);
      if (!found) return std::move(found).take_error();
      return found->size();
    });
  }
  if (command == "index" && argc == 4) return index_and_query(path, argv[3]);
  if (command == "chunks" && argc == 3) return print_chunks(path);
  if (command == "snapshots" && argc == 5) return save_versions(path, std::atoi(argv[3]), argv[4]);
  return usage();
}
