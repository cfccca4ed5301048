// A fetched page turned into the text the assistant reads: the title, the
// visible text with script, style and page-frame blocks removed, all by
// plain text transformations (no HTML parser), cut to a byte budget.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quirel::fetch {

// The text strictly between the first `start` and the first `end` after
// it, both found ignoring ASCII letter case; nothing when either is missing.
std::optional<std::string_view> extract_between(std::string_view text, std::string_view start, std::string_view end);

// Drops every block from "<{tag}" (any element whose name begins so) to the
// first "</{tag}>" after it, or to the end when it is never closed.
// Blocks do not nest. `tag` in lower case.
std::string strip_tag_blocks(std::string_view html, std::string_view tag);

// Drops tags ("<" up to ">", each ">" becoming one space) and decodes &amp;
// &lt; &gt; &quot; &#39; &nbsp; in that order. White space is kept.
std::string strip_html_tags(std::string_view html);

// "Title: {}\n\n" (when the page has a title), "URL: {url}\n\n", then the
// non-empty trimmed lines of the visible text, cut at a character boundary
// so that the answer stays within 15000 bytes before its closing note.
std::string page_answer(std::string_view url, std::string_view page);

}  // namespace quirel::fetch
