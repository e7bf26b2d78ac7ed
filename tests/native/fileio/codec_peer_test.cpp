/*
 * Cross-checks the text codecs against an external implementation. Random inputs are written as
 * length-prefixed records to one file, a script run through PENLUME_NODE writes five records per
 * input, and the test reads them back in the order gb18030, UTF-16LE, UTF-16BE, UTF-8 and the
 * gb18030 encoder applied to the gb18030 decoding, comparing each with the local result.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "platform/text_codecs.h"
#include "platform/utf8.h"
#include "support/temp_home.h"

namespace penlume {
namespace {
using testing::TempHome;

// Random byte strings weighted towards the bytes each decoder treats specially, so that
// lead bytes, digits, surrogates and truncated sequences meet often.
std::vector<std::string> random_inputs(std::size_t count) {
  // A fixed seed gives every run the same inputs, so a reported input number always names the same
  // bytes.
  std::mt19937 rng(20240918);
  const std::vector<std::vector<unsigned char>> pools = {
      {0x81, 0x84, 0x90, 0xA3, 0xA6, 0xD6, 0xE3, 0xFE, 0xFF, 0x80, 0x30, 0x35, 0x39, 0x40, 0x7F, 0xA0, 'a'},
      {0x00, 0xD8, 0xDB, 0xDC, 0xDF, 0x3D, 0x4E, 0xFE, 0xFF, 'a'},
      {0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 'a'},
  };
  std::vector<std::string> out;
  for (std::size_t i = 0; i < count; ++i) {
    // Inputs take the pools in turn; each is 0 to 47 bytes long, and about one byte in four is
    // drawn from all 256 values instead of from the pool.
    const auto& pool = pools[i % pools.size()];
    std::string s(rng() % 48, '\0');
    for (char& c : s) {
      c = static_cast<char>(rng() % 4 == 0 ? rng() % 256 : pool[rng() % pool.size()]);
    }
    out.push_back(std::move(s));
  }
  return out;
}

// A four-byte little-endian length, then the bytes: a 300-byte input starts 2C 01 00 00.
void put_record(std::string& out, const std::string& bytes) {
  std::uint32_t n = static_cast<std::uint32_t>(bytes.size());
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((n >> (8 * k)) & 0xFF));
  out.append(bytes);
}

std::vector<std::string> records(const std::string& data) {
  std::vector<std::string> out;
  // Reading stops once fewer than four bytes remain for a length, and substr clamps a length that
  // runs past the data.
  for (std::size_t at = 0; at + 4 <= data.size();) {
    std::uint32_t n = 0;
    for (int k = 0; k < 4; ++k) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + k])) << (8 * k);
    out.push_back(data.substr(at + 4, n));
    at += 4 + n;
  }
  return out;
}

TEST(CodecPeer, DecodersAgreeWithAnIndependentImplementation) {
  TempHome home;
  const auto inputs = random_inputs(6000);
  std::string data;
  for (const auto& s : inputs) put_record(data, s);
  auto in = home.write("in.bin", data);
  auto out = home.path("out.bin");
  std::string cmd = std::string("'") + PENLUME_NODE + "' '" + PENLUME_SOURCE_DIR +
                    "/tests/native/fileio/codec_peer.mjs' '" + in.string() + "' '" + out.string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "the peer needs npm's @exodus/bytes (scripts/setup)";
  const auto peer = records(TempHome::read(out));
  ASSERT_EQ(peer.size(), inputs.size() * 5);

  int mismatches = 0;
  // Checking stops after ten mismatches to keep the output short.
  for (std::size_t i = 0; i < inputs.size() && mismatches < 10; ++i) {
    const std::string& s = inputs[i];
    const std::string* p = &peer[i * 5];
    const std::string gb = decode_gb18030(s);
    std::string ours[] = {gb, decode_utf16le(s), decode_utf16be(s), utf8_lossy(s),
                          gb.find("\xEE\x97\xA5") == std::string::npos ? encode_gb18030(gb) : ""};
    const char* names[] = {"gb18030", "UTF-16LE", "UTF-16BE", "UTF-8", "gb18030 encoder"};
    for (int k = 0; k < 5; ++k) {
      if (ours[k] != p[k]) {
        ++mismatches;
        ADD_FAILURE() << names[k] << " differs on input #" << i;
      }
    }
  }
}

}  // namespace
}  // namespace penlume
