// Reading variables and exporting functions from shell start-up files.
#include <gtest/gtest.h>

#include "scoped_env.h"
#include "terminal/env_import.h"
#include "workspace_test_support.h"

namespace quirel {
namespace {

using testing::TempDir;
using Pairs = std::vector<VariablePair>;

// Pins down how one line is split. The name ends at the first "=", and the rest of the line is the
// value, so "A=1 B=2" gives A the value "1 B=2", and a trailing "# note" stays too. Blanks around
// name and value go. One matching pair of outer quotes is removed, but a lone or mismatched quote
// is kept, and backslashes inside are not resolved.
TEST(ExportLine, Table) {
  struct Case {
    std::string line;
    // Empty when the line is no export: no "=", no name, a "-" in the name, or the word export
    // missing or commented out.
    std::optional<VariablePair> pair;
  };
  const Case cases[] = {
      {"export PATH=$HOME/bin:$PATH", VariablePair{"PATH", "$HOME/bin:$PATH"}},
      {"export KEY='abc'", VariablePair{"KEY", "abc"}},
      {"export KEY=\"abc\"", VariablePair{"KEY", "abc"}},
      {"export KEY=\"", VariablePair{"KEY", "\""}},
      {"export KEY='abc\"", VariablePair{"KEY", "'abc\""}},
      {"export KEY=\"a \\\"b\\\" c\"", VariablePair{"KEY", "a \\\"b\\\" c"}},
      {"  export  KEY = value ", VariablePair{"KEY", "value"}},
      {"export A=1 B=2", VariablePair{"A", "1 B=2"}},
      {"export A=1 # note", VariablePair{"A", "1 # note"}},
      {"export EMPTY=", VariablePair{"EMPTY", ""}},
      {"export \xC3\x84_1=x", VariablePair{"\xC3\x84_1", "x"}},
      {"export MY-VAR=1", std::nullopt},
      {"export =1", std::nullopt},
      {"export A", std::nullopt},
      {"exportA=1", std::nullopt},
      {"# export A=1", std::nullopt},
      {"A=1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_export_line(c.line), c.pair) << c.line;
}

// Only lines strictly between the header line and the closing line are searched, so "f() { export
// A=1" and "} export C=3" contribute nothing. Braces inside quotes or comments must not change the
// nesting depth; otherwise g would end early and lose INNER, or run on and take OUTSIDE.
TEST(ShellFunctionScan, Table) {
  struct Case {
    std::string name;
    std::string text;
    // In the order of the text. A function without exports is left out, and a header with no brace
    // of its own takes the next block: x gets Y, and y is not reported.
    std::vector<std::pair<std::string, Pairs>> functions;
  };
  const Case cases[] = {
      {"parenthesis form", "use_vim() {\n  export EDITOR=vim\n}\n", {{"use_vim", {{"EDITOR", "vim"}}}}},
      {"keyword form", "function proxy_on {\n  export HTTP_PROXY=http://p:1\n  export NO_PROXY=local\n}\n",
       {{"proxy_on", {{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "local"}}}}},
      {"keyword form with parentheses", "function aws-dev() {\nexport AWS_PROFILE=dev\n}",
       {{"aws-dev", {{"AWS_PROFILE", "dev"}}}}},
      {"header and closing lines collect nothing", "f() { export A=1\n export B=2\n} export C=3\n",
       {{"f", {{"B", "2"}}}}},
      {"nested braces and quoted braces",
       "g() {\n if true; then { echo '}'; }; fi\n echo \"}\\\"}\" # }\n export INNER=1\n}\nexport OUTSIDE=1\n",
       {{"g", {{"INNER", "1"}}}}},
      {"commented exports", "h() {\n  # export HIDDEN=1\n  export SHOWN=1\n}\n", {{"h", {{"SHOWN", "1"}}}}},
      {"no exports, then the next function", "a() {\n echo hi\n}\nb() {\n export B=1\n}\n", {{"b", {{"B", "1"}}}}},
      {"one-line header without braces takes the next block",
       "x() echo x\ny() {\n export Y=1\n}\nz() {\n export Z=1\n}\n", {{"x", {{"Y", "1"}}}, {"z", {{"Z", "1"}}}}},
      {"unclosed function runs to the end", "open() {\n export O=1\n export O=2", {{"open", {{"O", "1"}, {"O", "2"}}}}},
      {"not headers", "# f() {\n\nfunction (\nbad name() {\n export N=1\n}\n", {}},
      {"carriage returns", "w() {\r\n export W=1\r\n}\r\n", {{"w", {{"W", "1"}}}}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, Pairs>> found;
    for (auto& function : scan_shell_functions(c.text)) found.emplace_back(function.name, function.env_vars);
    EXPECT_EQ(found, c.functions) << c.name;
  }
}

// The files overlap on purpose: SAME and use_vim occur in both .bashrc and .zshrc with different
// values, which shows whose version wins in each lookup.
class StartupFiles : public ::testing::Test {
 protected:
  StartupFiles() {
    home_.write(".bashrc",
                "export SAME=from-bashrc\nexport Path=lower\nuse_vim() {\n  export EDITOR=vim\n}\n"
                "export PATH=$HOME/bin:$PATH\n");
    home_.write(".zshrc",
                "export SAME=from-zshrc\nexport apple=1\nuse_vim() {\n  export EDITOR=nvim\n}\n"
                "function proxy_on {\n  export HTTPS_PROXY=\"http://p\"\n}\n");
    home_.write(".profile", "export ZED=1\nempty() {\n  echo none\n}\n");
    // The bytes 0xff 0xfe are not valid UTF-8; BROKEN must not turn up in the results.
    home_.write(".bash_profile", "\xff\xfe export BROKEN=1\n");
  }
  TempDir home_;
};

TEST_F(StartupFiles, ExportsInBashFirstOrderSortedByLowerCaseName) {
  // Exports inside function bodies count as well, hence EDITOR. Path and PATH are equal in lower
  // case and keep their order from .bashrc; a plain byte comparison would put PATH first.
  EXPECT_EQ(shell_env_vars(home_.path()), (Pairs{{"apple", "1"},
                                                 {"EDITOR", "vim"},
                                                 {"HTTPS_PROXY", "http://p"},
                                                 {"Path", "lower"},
                                                 {"PATH", "$HOME/bin:$PATH"},
                                                 {"SAME", "from-bashrc"},
                                                 {"ZED", "1"}}));
  EXPECT_TRUE(shell_env_vars("").empty());
}

TEST_F(StartupFiles, FunctionsInZshFirstOrderOncePerName) {
  std::vector<std::pair<std::string, Pairs>> found;
  for (auto& function : shell_functions(home_.path())) found.emplace_back(function.name, function.env_vars);
  // The .zshrc version of use_vim wins here, so EDITOR is nvim. The function "empty" from .profile
  // is absent because it exports nothing.
  EXPECT_EQ(found, (std::vector<std::pair<std::string, Pairs>>{{"use_vim", {{"EDITOR", "nvim"}}},
                                                               {"proxy_on", {{"HTTPS_PROXY", "http://p"}}}}));
  OrderedJson json = shell_functions(home_.path()).at(1);
  // The key order is part of the expected text, and each variable is written as a two-element
  // array, not as an object.
  EXPECT_EQ(json.dump(), R"({"name":"proxy_on","env_vars":[["HTTPS_PROXY","http://p"]]})");
}

TEST(SystemEnv, SortedAndValidOnly) {
  testing::ScopedEnv env;
  env.set("QUIREL_TEST_B", "2");
  env.set("quirel_test_a", "1");
  // A lone 0xff is not valid UTF-8, so this variable must be missing from the list.
  env.set("QUIREL_TEST_BAD", "\xff");
  Pairs mine;
  for (auto& pair : system_env_vars()) {
    // The process has many other variables, so only the test's own are compared. Both spellings
    // are searched because find is case-sensitive.
    if (pair.first.find("QUIREL_TEST") != std::string::npos || pair.first.find("quirel_test") != std::string::npos)
      mine.push_back(pair);
  }
  // In byte order the upper-case name would come first; this order shows that case is ignored.
  EXPECT_EQ(mine, (Pairs{{"quirel_test_a", "1"}, {"QUIREL_TEST_B", "2"}}));
}

}  // namespace
}  // namespace quirel
