// A stand-in for the user's default browser: records the arguments it was started with, as a
// browser's own start-up code splits its command line (CommandLineToArgvW), so a test can see
// whether an address arrived as one argument. Appends to the file named by TAVREL_ARGV_LOG:
//   call <number of arguments>
//   arg <the argument's UTF-8 bytes in hex>      one line per argument
//   end

#include <windows.h>
// shellapi.h uses the types that windows.h declares.
#include <shellapi.h>

#include <cstdio>
#include <string>

namespace {

std::string Utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string result(size > 0 ? static_cast<std::size_t>(size - 1) : 0, '\0');
  if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
  return result;
}

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string result;
  for (unsigned char byte : bytes) {
    result += kDigits[byte >> 4];
    result += kDigits[byte & 0x0F];
  }
  return result;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  char log_path[MAX_PATH];
  const DWORD length = GetEnvironmentVariableA("TAVREL_ARGV_LOG", log_path, sizeof log_path);
  if (length == 0 || length >= sizeof log_path) return 2;
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr) return 3;
  std::string record = "call " + std::to_string(count - 1) + "\n";
  for (int i = 1; i < count; ++i) record += "arg " + Hex(Utf8(arguments[i])) + "\n";
  record += "end\n";
  LocalFree(arguments);
  std::FILE* log = std::fopen(log_path, "ab");
  if (log == nullptr) return 4;
  std::fwrite(record.data(), 1, record.size(), log);
  std::fclose(log);
  return 0;
}
