/*
 * Screens Python code by substring search and builds the prelude that is put in front of it.
 * validate_code works on the text alone, without parsing, so a listed name inside a comment or
 * string is refused as well. It must be given the code without the prelude, because the prelude
 * itself holds a refused name, __quirel_builtin_open__. preamble carries the workspace path into
 * Python source, where the replaced open compares against it.
 */
#include "ai/tools/python_screen.h"

#include <array>
#include <cstdio>

#include "framework/utf8.h"
#include "workspace/path_guard.h"

namespace quirel {

namespace {

constexpr std::array<std::string_view, 3> kModules = {"subprocess", "importlib", "multiprocessing"};
// Matched as prefixes too: "os.exec" also catches os.execv and "os.spawn" catches os.spawnl.
constexpr std::array<std::string_view, 9> kSystemCalls = {"os.system", "os.popen",  "os.exec",   "os.fork",  "os.spawn",
                                                          "os.kill",   "os.remove", "os.unlink", "os.rmdir"};
constexpr std::array<std::string_view, 3> kBuiltins = {"eval", "exec", "compile"};
constexpr std::array<std::string_view, 7> kEscapes = {"builtins.__import__", "__quirel_builtin_open__", "__builtins__",
                                                      "importlib.import_module", "globals()[", "locals()[",
                                                      "_original_open"};

bool contains(std::string_view code, std::string_view part) { return code.find(part) != std::string_view::npos; }

// The dot counts as part of a name, so that method calls such as df.eval( are told apart from the
// builtin.
bool is_name_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

// Goes on past calls that belong to a longer name: in "df.eval(a); eval(b)" the first hit follows
// a dot, the second a space, and the second decides.
bool has_standalone_call(std::string_view code, std::string_view name) {
  std::string call = std::string(name) + "(";
  for (size_t at = code.find(call); at != std::string_view::npos; at = code.find(call, at + 1)) {
    if (at == 0 || !is_name_byte(code[at - 1])) return true;
  }
  return false;
}

std::string hex_escape(const char* prefix, unsigned char byte) {
  char text[8];
  std::snprintf(text, sizeof text, "%s%02x", prefix, byte);
  return text;
}

}  // namespace

// The first match gives the reason, in the order modules, system calls, builtins, escapes.
std::optional<std::string> SandboxConfig::validate_code(std::string_view code) const {
  for (auto module : kModules) {
    std::string name(module);
    for (const auto& pattern : {"import " + name, "from " + name + " ", "__import__('" + name + "')",
                                "__import__(\"" + name + "\")"}) {
      if (contains(code, pattern)) return "Module '" + name + "' is not allowed for security reasons";
    }
  }
  for (auto call : kSystemCalls) {
    if (contains(code, call)) return "'" + std::string(call) + "' is not allowed for security reasons";
  }
  for (auto name : kBuiltins) {
    if (has_standalone_call(code, name)) {
      return "Standalone '" + std::string(name) + "()' is not allowed. Use library-specific methods instead.";
    }
  }
  for (auto escape : kEscapes) {
    if (contains(code, escape)) return "'" + std::string(escape) + "' is not allowed for security reasons";
  }
  return std::nullopt;
}

std::string SandboxConfig::preamble() const {
  std::string workspace = workspace_;
  if (!workspace.empty()) {
    // The prelude compares realpath results with this text, so a path with a link in it would
    // refuse writes that belong inside. If it can't be resolved, the path is used as given.
    if (auto canonical = canonical_path(workspace)) workspace = canonical->string();
  }
  // A single-quoted literal on one line: control characters as \xNN, bytes
  // that are not UTF-8 as the surrogates Python's file-system decoding gives
  // them, so the literal names the same folder.
  std::string literal;
  std::string_view text = workspace;
  for (size_t at = 0; at < text.size();) {
    size_t valid = valid_utf8_prefix(text.substr(at));
    if (valid == 0) {
      literal += hex_escape("\\udc", static_cast<unsigned char>(text[at++]));
      continue;
    }
    for (char c : text.substr(at, valid)) {
      auto byte = static_cast<unsigned char>(c);
      // A bare quote would end the literal and a bare backslash would start an escape.
      if (c == '\\' || c == '\'') {
        literal += '\\';
        literal += c;
      } else if (byte < 0x20 || byte == 0x7f) {
        literal += hex_escape("\\x", byte);
      } else {
        literal += c;
      }
    }
    at += valid;
  }
  // The real open is saved before builtins.open is replaced, because _safe_open calls it. Joining
  // the workspace with '' adds a final separator, so that /w does not also accept /w2/file. An
  // empty workspace skips the comparison.
  return "\n"
         "# === Quirel Sandbox Preamble ===\n"
         "import sys, os\n"
         "sys.setrecursionlimit(1000)\n"
         "\n"
         "# Pre-import common packages (suppress import errors)\n"
         "try:\n"
         "    import pandas as pd\n"
         "except ImportError:\n"
         "    pass\n"
         "try:\n"
         "    import numpy as np\n"
         "except ImportError:\n"
         "    pass\n"
         "\n"
         "# Restrict file writes to workspace directory\n"
         "__quirel_builtin_open__ = open\n"
         "_workspace = '" +
         literal +
         "'\n"
         "\n"
         "def _safe_open(path, mode='r', *args, **kwargs):\n"
         "    if any(m in mode for m in ('w', 'a', 'x')):\n"
         "        abs_path = os.path.realpath(path)\n"
         "        if _workspace and not (abs_path == _workspace or abs_path.startswith(os.path.join(_workspace, ''))):\n"
         "            raise PermissionError(f\"Cannot write outside workspace: {path}\")\n"
         "    return __quirel_builtin_open__(path, mode, *args, **kwargs)\n"
         "\n"
         "import builtins\n"
         "builtins.open = _safe_open\n"
         "\n"
         "# === End Preamble ===\n";
}

}  // namespace quirel
