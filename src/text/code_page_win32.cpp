// Texts are converted with the system's narrow (ANSI) code page, the one SetWindowTextA and the
// other narrow calls read them in: 936 (GBK) on the systems the program is made for.

#include <windows.h>

#include "text/code_page.h"

namespace tavrel {
namespace {

constexpr char16_t kReplacement = u'\uFFFD';

bool IsLeadByte(unsigned char byte) { return IsDBCSLeadByteEx(CP_ACP, byte) != FALSE; }

// Whole text in one call when it is valid; else character by character, so that each bad
// character becomes one U+FFFD and the rest of the text survives. A lead byte and the byte
// after it are one character even when they make no valid code, as CharNextExA and
// DrawTextA read them (an "&" there marks nothing).
std::u16string ToUtf16(std::string_view narrow) {
  std::u16string result;
  if (narrow.empty()) return result;
  const int whole =
      MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, narrow.data(), static_cast<int>(narrow.size()), nullptr, 0);
  if (whole > 0) {
    result.resize(static_cast<std::size_t>(whole));
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, narrow.data(), static_cast<int>(narrow.size()),
                        reinterpret_cast<wchar_t*>(result.data()), whole);
    return result;
  }
  result.reserve(narrow.size());
  std::size_t i = 0;
  while (i < narrow.size()) {
    const auto byte = static_cast<unsigned char>(narrow[i]);
    const std::size_t length = (IsLeadByte(byte) && i + 1 < narrow.size() && narrow[i + 1] != '\0') ? 2 : 1;
    wchar_t converted[2];
    const int got =
        MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, narrow.data() + i, static_cast<int>(length), converted, 2);
    if (got == 1) {
      result += static_cast<char16_t>(converted[0]);
      i += length;
    } else {
      result += kReplacement;
      i += length;
    }
  }
  return result;
}

std::string Utf16ToUtf8(const std::u16string& text) {
  if (text.empty()) return {};
  const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0)
    WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(text.size()), result.data(), size, nullptr, nullptr);
  return result;
}

}  // namespace

std::string NarrowToUtf8(std::string_view narrow) { return Utf16ToUtf8(ToUtf16(narrow)); }

std::u16string NarrowToUtf16(std::string_view narrow) { return ToUtf16(narrow); }

std::string Utf8ToNarrow(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int wide_size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (wide_size <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), wide_size);
  const int size = WideCharToMultiByte(CP_ACP, 0, wide.data(), wide_size, nullptr, 0, "?", nullptr);
  std::string result(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) WideCharToMultiByte(CP_ACP, 0, wide.data(), wide_size, result.data(), size, "?", nullptr);
  return result;
}

}  // namespace tavrel
