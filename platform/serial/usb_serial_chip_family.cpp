/*
 * Finds the family by a linear search of a constant table, after lowering both ids.
 */
#include "platform/serial/usb_serial_chip_family.h"

#include <cctype>

namespace korvane::platform {

namespace {

struct Chip {
  const char* vendor;
  const char* product;  // nullptr: every product of the vendor
  const char* family;
};

// Ids must be lowercase here: only the caller's are lowered, so "1A86" would never match.
constexpr Chip kChips[] = {
    {"0403", nullptr, "FTDI"},  {"1a86", "7523", "CH340"},  {"1a86", "7522", "CH340"},
    {"1a86", "5523", "CH341"},  {"10c4", "ea60", "CP210x"}, {"10c4", "ea70", "CP210x"},
    {"10c4", "ea71", "CP210x"}, {"10c4", "ea80", "CP210x"}, {"067b", "2303", "PL2303"},
    {"067b", "23a3", "PL2303"}, {"067b", "23c3", "PL2303"}, {"067b", "23d3", "PL2303"},
};

std::string Lowered(std::string text) {
  for (char& c : text) {
    // tolower is undefined for a negative value other than EOF, hence the unsigned cast.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

}  // namespace

std::string UsbSerialChipFamily(const std::string& vendor, const std::string& product) {
  const std::string vendor_id = Lowered(vendor);
  const std::string product_id = Lowered(product);
  for (const Chip& chip : kChips) {
    // The null test must come before the product comparison, as comparing a string with nullptr is
    // undefined.
    if (vendor_id == chip.vendor && (chip.product == nullptr || product_id == chip.product)) {
      return chip.family;
    }
  }
  return {};
}

}  // namespace korvane::platform
