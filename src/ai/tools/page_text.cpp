/*
 * Turns a page's HTML into answer text by scanning bytes. page_answer takes the title from the raw
 * page, then sends the page through strip_tag_blocks once per unwanted element, strip_html_tags
 * and content_lines, and fits the result into what the title and URL leave of the budget. The
 * functions share no state. The view that extract_between returns points into its input, so that
 * text must outlive it.
 */
#include "ai/tools/page_text.h"

#include <utility>

#include "framework/text.h"
#include "framework/utf8.h"

namespace quirel::fetch {
namespace {

constexpr size_t kAnswerBudget = 15000;

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

size_t find_ignoring_case(std::string_view text, std::string_view needle, size_t from) {
  if (needle.size() > text.size()) return std::string_view::npos;
  // The bound is a sum and not a difference, so a `from` too near the end gives npos instead of a
  // wrapped index.
  for (size_t at = from; at + needle.size() <= text.size(); ++at) {
    size_t i = 0;
    while (i < needle.size() && ascii_lower(text[at + i]) == ascii_lower(needle[i])) ++i;
    if (i == needle.size()) return at;
  }
  return std::string_view::npos;
}

// Blocks go first: strip_html_tags drops only the tags themselves and would leave script and style
// source behind as text.
std::string visible_text(std::string_view page) {
  std::string text(page);
  for (const char* tag : {"script", "style", "nav", "header", "footer", "noscript", "svg"}) {
    text = strip_tag_blocks(text, tag);
  }
  return strip_html_tags(text);
}

// The trimmed lines that are not empty, joined with single line feeds.
std::string content_lines(std::string_view text) {
  std::string content;
  size_t begin = 0;
  // A last line without a line feed sets begin to size + 1, which ends the loop; " a \n\nb" gives
  // "a\nb".
  while (begin <= text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) end = text.size();
    std::string line = trim_white_space(text.substr(begin, end - begin));
    if (!line.empty()) {
      if (!content.empty()) content += '\n';
      content += line;
    }
    begin = end + 1;
  }
  return content;
}

}  // namespace

std::optional<std::string_view> extract_between(std::string_view text, std::string_view start, std::string_view end) {
  size_t opening = find_ignoring_case(text, start, 0);
  if (opening == std::string_view::npos) return std::nullopt;
  size_t inner = opening + start.size();
  size_t closing = find_ignoring_case(text, end, inner);
  if (closing == std::string_view::npos) return std::nullopt;
  return text.substr(inner, closing - inner);
}

std::string strip_tag_blocks(std::string_view html, std::string_view tag) {
  std::string opening = "<" + std::string(tag);
  std::string closing = "</" + std::string(tag) + ">";
  std::string out;
  size_t at = 0;
  for (;;) {
    size_t block = find_ignoring_case(html, opening, at);
    if (block == std::string_view::npos) {
      out.append(html.substr(at));
      return out;
    }
    out.append(html.substr(at, block - at));
    size_t close = find_ignoring_case(html, closing, block);
    if (close == std::string_view::npos) return out;
    at = close + closing.size();
  }
}

std::string strip_html_tags(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  bool in_tag = false;
  for (char c : html) {
    if (c == '<') {
      in_tag = true;
    } else if (c == '>') {
      in_tag = false;
      out += ' ';
    } else if (!in_tag) {
      out += c;
    }
  }
  // Decoding waits until the tags are gone, so "&lt;b&gt;" stays as the text "<b>" instead of
  // being dropped as a tag.
  return replace_in_order(
      std::move(out),
      {{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&nbsp;", " "}});
}

std::string page_answer(std::string_view url, std::string_view page) {
  std::string title;
  if (auto part = extract_between(page, "<title", "</title>")) {
    // The part begins inside the opening tag: for <title lang="en">News it is ' lang="en">News',
    // so the title starts after the first ">".
    size_t close = part->find('>');
    if (close != std::string_view::npos) title = std::string(part->substr(close + 1));
  }
  std::string content = content_lines(visible_text(page));

  std::string answer;
  if (!title.empty()) answer += "Title: " + trim_white_space(title) + "\n\n";
  answer += "URL: " + std::string(url) + "\n\n";
  // Title and URL are not cut: if they take 200 bytes, 14800 remain for the content. From 15000 on
  // the budget is 0, since the unsigned difference would wrap.
  size_t budget = answer.size() >= kAnswerBudget ? 0 : kAnswerBudget - answer.size();
  if (content.size() <= budget) return answer + content;
  size_t cut = floor_char_boundary(content, budget);
  if (cut == 0) return answer + "\n\n[Content too large to display]";
  return answer + content.substr(0, cut) + "\n\n[Content truncated]";
}

}  // namespace quirel::fetch
