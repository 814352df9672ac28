/*
 * Turns CIP general status bytes and encapsulation status words into display text. Each kind has a
 * switch that gives words for the codes it knows and nullptr for any other. StatusText joins those
 * words to the number, printed with at least two hex digits for a general status and four for an
 * encapsulation status.
 */
#include "enip/status_text.h"

#include <cstdio>

namespace tarnwick::enip {

namespace {

// Codes not listed, such as 0x17 or 0x21, return nullptr, and the text then shows the number
// alone.
const char* GeneralStatusWords(std::uint8_t status) {
  switch (status) {
    case 0x00: return "success";
    case 0x01: return "connection failure";
    case 0x02: return "resource unavailable";
    case 0x03: return "invalid parameter value";
    case 0x04: return "path segment error";
    case 0x05: return "path destination unknown";
    case 0x06: return "partial transfer";
    case 0x07: return "connection lost";
    case 0x08: return "service not supported";
    case 0x09: return "invalid attribute value";
    case 0x0A: return "attribute list error";
    case 0x0B: return "already in requested mode or state";
    case 0x0C: return "object state conflict";
    case 0x0D: return "object already exists";
    case 0x0E: return "attribute not settable";
    case 0x0F: return "privilege violation";
    case 0x10: return "device state conflict";
    case 0x11: return "reply data too large";
    case 0x12: return "fragmentation of a primitive value";
    case 0x13: return "not enough data";
    case 0x14: return "attribute not supported";
    case 0x15: return "too much data";
    case 0x16: return "object does not exist";
    case 0x19: return "store operation failure";
    case 0x1E: return "embedded service error";
    case 0x1F: return "vendor specific error";
    case 0x20: return "invalid parameter";
    case 0x26: return "path size invalid";
    default: return nullptr;
  }
}

const char* EncapsulationStatusWords(std::uint32_t status) {
  switch (status) {
    case 0x0000: return "success";
    case 0x0001: return "invalid or unsupported command";
    case 0x0002: return "insufficient memory";
    case 0x0003: return "poorly formed or incorrect data";
    case 0x0064: return "invalid session handle";
    case 0x0065: return "invalid length";
    case 0x0069: return "unsupported encapsulation protocol revision";
    default: return nullptr;
  }
}

// "words (kind 0x..)", or "kind 0x.." alone for a status without words.
std::string StatusText(const char* words, const char* kind, int digits, std::uint32_t status) {
  char number[16];
  // The * takes the width from digits: 9 with 2 digits prints 0x09, and 0x64 with 4 prints 0x0064.
  // A wider value still prints all of its digits.
  std::snprintf(number, sizeof number, "0x%0*x", digits, static_cast<unsigned>(status));
  const std::string named = std::string(kind) + " " + number;
  // An unknown 0x17 gives "general status 0x17", with no parentheses.
  return words ? std::string(words) + " (" + named + ")" : named;
}

}  // namespace

std::string GeneralStatusText(std::uint8_t status) {
  return StatusText(GeneralStatusWords(status), "general status", 2, status);
}

// The width is a minimum, not a limit: 0x10000 still prints in full as 0x10000.
std::string EncapsulationStatusText(std::uint32_t status) {
  return StatusText(EncapsulationStatusWords(status), "encapsulation status", 4, status);
}

}  // namespace tarnwick::enip
