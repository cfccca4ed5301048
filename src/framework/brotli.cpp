/*
 * Compresses in one call into a buffer sized for the worst case, and decompresses piecewise
 * through a fixed 64 KiB buffer, because a stream does not tell its unpacked length beforehand.
 */
#include "framework/brotli.h"

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <array>
#include <cstdint>

namespace quirel {

std::string brotli_compress(std::string_view bytes, int quality) {
  // The bound leaves room for the stream's few bytes of framing.
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
  // Goes in as the buffer's capacity and comes back as the length written.
  size_t size = out.size();
  BrotliEncoderCompress(quality, BROTLI_MAX_WINDOW_BITS, BROTLI_MODE_TEXT, bytes.size(),
                        reinterpret_cast<const uint8_t*>(bytes.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

std::optional<std::string> brotli_decompress(std::string_view stream) {
  BrotliDecoderState* decoder = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  const auto* next_in = reinterpret_cast<const uint8_t*>(stream.data());
  size_t available_in = stream.size();
  std::string out;
  std::array<uint8_t, 1 << 16> buffer{};
  BrotliDecoderResult result;
  // Each pass empties the buffer into out; 150000 bytes take at least three passes of 65536. All
  // the input is there from the start, so a request for more means a cut-off stream, which ends
  // the loop and yields nothing.
  do {
    uint8_t* next_out = buffer.data();
    size_t available_out = buffer.size();
    result = BrotliDecoderDecompressStream(decoder, &available_in, &next_in, &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
  } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(decoder);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

}  // namespace quirel
