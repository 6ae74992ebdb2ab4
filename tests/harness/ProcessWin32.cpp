// SPDX-License-Identifier: GPL-3.0-or-later
// Sandbox folders and program runs on Windows (also under Wine).
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <thread>

#include "Process.h"

namespace cli::os {

namespace {

// One argument as discsift's own splitter reads it back: quotes around
// anything with blanks (or nothing at all), backslashes as they are. No
// argument can hold a quote there.
std::string quoteArg(const std::string& a) {
  if (a.find('"') != std::string::npos) throw std::logic_error("an argument cannot hold a quote: " + a);
  if (!a.empty() && a.find_first_of(" \t") == std::string::npos) return a;
  return "\"" + a + "\"";
}

// UTF-8, as the tests name files and arguments, in UTF-16.
std::wstring wide(const std::string& s) {
  if (s.empty()) return L"";
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  if (n == 0 || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), w.data(),
                                    n) != n)
    throw std::runtime_error("not UTF-8: " + s);
  return w;
}

std::string utf8(const std::wstring& w) {
  if (w.empty()) return "";
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

std::string lastError(const char* what) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%s failed, error %lu", what, GetLastError());
  return buf;
}

struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE && h != nullptr) CloseHandle(h);
  }
  void close() {
    if (h != INVALID_HANDLE_VALUE && h != nullptr) CloseHandle(h);
    h = INVALID_HANDLE_VALUE;
  }
};

}  // namespace

std::string makeTempDir(const std::string& prefix) {
  static unsigned counter = 0;
  for (int tries = 0; tries < 1000; tries++) {
    char name[64];
    std::snprintf(name, sizeof name, "%lx-%lx-%x", GetCurrentProcessId(), GetTickCount(), counter++);
    std::string dir = (std::filesystem::temp_directory_path() / (prefix + name)).string();
    if (CreateDirectoryA(dir.c_str(), nullptr)) return dir;
    if (GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error(lastError("CreateDirectoryA"));
  }
  throw std::runtime_error("no free name for a temporary folder");
}

bool exists(const std::string& path) {
  // In the long form: a path past 260 characters is asked about as well.
  return GetFileAttributesW(walkable(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string name(const std::filesystem::path& p) { return utf8(p.generic_wstring()); }

std::filesystem::path walkable(const std::string& path) {
  std::vector<wchar_t> full(32768);
  DWORD n = GetFullPathNameW(wide(path).c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (n == 0 || n >= full.size()) throw std::runtime_error(lastError("GetFullPathNameW") + " for " + path);
  std::wstring w(full.data(), n);
  if (w.rfind(L"\\\\", 0) == 0) return w;  // a share, or prefixed already
  return L"\\\\?\\" + w;
}

// The long form takes "\\" only.
static std::wstring backslashed(std::wstring w) {
  for (wchar_t& c : w)
    if (c == L'/') c = L'\\';
  return w;
}

static void walkFrom(const std::wstring& root, const std::wstring& rel,
                     const std::function<bool(const std::string& rel, bool folder)>& visit) {
  const std::wstring folder = rel.empty() ? root : root + L"\\" + rel;
  WIN32_FIND_DATAW e;
  HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &e);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error(lastError("FindFirstFileW") + " for " + utf8(folder));
  std::vector<std::pair<std::wstring, bool>> entries;
  do {
    const std::wstring n = e.cFileName;
    if (n != L"." && n != L"..") entries.emplace_back(n, (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
  } while (FindNextFileW(h, &e));
  FindClose(h);
  for (const auto& [n, isFolder] : entries) {
    const std::wstring below = rel.empty() ? n : rel + L"\\" + n;
    if (visit(name(below), isFolder) && isFolder) walkFrom(root, below, visit);
  }
}

// The long form of a folder, without a separator at its end: the long
// form takes no doubled separator within.
static std::wstring longFolder(const std::string& root) {
  std::wstring w = walkable(root).native();
  while (w.size() > 7 && w.back() == L'\\') w.pop_back();
  return w;
}

void walk(const std::string& root, const std::function<bool(const std::string& rel, bool folder)>& visit) {
  walkFrom(longFolder(root), L"", visit);
}

std::string readBelow(const std::string& root, const std::string& rel) {
  const std::wstring p = longFolder(root) + L"\\" + backslashed(wide(rel));
  FILE* f = _wfopen(p.c_str(), L"rb");
  if (f == nullptr) throw std::runtime_error("cannot read " + utf8(p));
  std::string s;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

Result run(const std::string& bin, const std::vector<std::string>& args, const std::string& dir,
           const RunOptions& o) {
  if (o.fileSizeLimit >= 0) throw std::logic_error("a file size limit can only be set on POSIX systems");

  // The program is started in another folder: name it in full first (under
  // Wine this also turns a Unix path into a drive path).
  wchar_t fullW[MAX_PATH];
  DWORD n = GetFullPathNameW(wide(bin).c_str(), MAX_PATH, fullW, nullptr);
  if (n == 0 || n >= MAX_PATH) throw std::runtime_error(lastError("GetFullPathNameW"));

  std::string cmd = quoteArg(utf8(fullW));
  for (const std::string& a : args) cmd += " " + quoteArg(a);
  if (!o.rawArguments.empty()) cmd += " " + o.rawArguments;

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle outRead, outWrite, in, errRead, errWrite;
  if (!CreatePipe(&outRead.h, &outWrite.h, &inherit, 1 << 16) ||
      !CreatePipe(&errRead.h, &errWrite.h, &inherit, 1 << 16))
    throw std::runtime_error(lastError("CreatePipe"));
  SetHandleInformation(outRead.h, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead.h, HANDLE_FLAG_INHERIT, 0);
  // Input from NUL, never the console: the program then never waits for
  // Enter before it ends.
  in.h = CreateFileA(o.inputFile.empty() ? "NUL" : o.inputFile.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  if (in.h == INVALID_HANDLE_VALUE) throw std::runtime_error(lastError("CreateFileA NUL"));

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in.h;
  si.hStdOutput = outWrite.h;
  si.hStdError = errWrite.h;
  PROCESS_INFORMATION pi{};
  std::wstring cmdW = wide(cmd), dirW = wide(dir);
  std::vector<wchar_t> cmdLine(cmdW.begin(), cmdW.end());
  cmdLine.push_back(0);
  // The child inherits this process's environment: set the run's variables
  // for the moment of its creation.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  for (const auto& e : o.env) {
    char old[32768];
    SetLastError(0);
    DWORD len = GetEnvironmentVariableA(e.first.c_str(), old, sizeof old);
    bool unset = len == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND;
    saved.emplace_back(e.first, unset ? std::nullopt : std::optional<std::string>(std::string(old, len)));
    SetEnvironmentVariableA(e.first.c_str(), e.second.c_str());
  }
  std::fflush(nullptr);
  BOOL started = CreateProcessW(fullW, cmdLine.data(), nullptr, nullptr, TRUE, 0, nullptr, dirW.c_str(), &si, &pi);
  DWORD startError = GetLastError();
  for (auto it = saved.rbegin(); it != saved.rend(); ++it)
    SetEnvironmentVariableA(it->first.c_str(), it->second ? it->second->c_str() : nullptr);
  SetLastError(startError);
  if (!started) throw std::runtime_error(lastError("CreateProcessW") + " for " + cmd);
  Handle process, thread;
  process.h = pi.hProcess;
  thread.h = pi.hThread;
  outWrite.close();  // the pipes end when the child's copies close
  errWrite.close();

  Result r;
  auto drain = [](HANDLE h, std::string* to) {
    char buf[65536];
    DWORD got;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) to->append(buf, got);
  };
  std::thread reader(drain, outRead.h, &r.out);
  std::thread errReader(drain, errRead.h, &r.err);
  bool timedOut = WaitForSingleObject(process.h, o.timeoutSeconds * 1000u) == WAIT_TIMEOUT;
  if (timedOut) {
    TerminateProcess(process.h, 1);
    WaitForSingleObject(process.h, INFINITE);
  }
  reader.join();
  errReader.join();
  DWORD code = 0;
  if (!timedOut && GetExitCodeProcess(process.h, &code)) r.status = static_cast<int>(code);
  return r;
}

}  // namespace cli::os
