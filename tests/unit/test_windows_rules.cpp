// SPDX-License-Identifier: GPL-3.0-or-later
// Windows' rules that a run under Wine cannot show (Wine forgives long
// paths, device names and malformed command lines that Windows refuses):
// the command-line splitter, the wide paths, the file names of song names
// and the console sink, each on any system.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "CmdLine.h"
#include "Utf.h"
#include "ConsoleSink.h"
#include "WinErrno.h"
#include "WinNames.h"
#include "WinOpen.h"
#include "WinPath.h"

namespace {

std::u16string U16(const std::string& Utf8) {
  std::vector<uint16_t> w(Utf8.size() + 2);
  EXPECT_GE(Utf8ToUtf16(Utf8.c_str(), w.data(), w.size()), 0) << Utf8;
  return std::u16string(w.begin(), w.begin() + static_cast<long>(Utf8.size() + 1)).c_str();
}

std::string U8(const std::u16string& W) {
  std::vector<char> b(W.size() * 3 + 1);
  EXPECT_GE(Utf16ToUtf8(reinterpret_cast<const uint16_t*>(W.data()), W.size(), b.data(), b.size()),
            0);
  return b.data();
}

struct Split {
  int Result = CmdLineOk;
  int Bad = 0;
  std::vector<std::string> Args;
};

Split SplitLine(const std::u16string& Line) {
  static char Buf[1 << 16];
  char* Argv[64];
  Split s;
  int Argc = 0;
  s.Result = SplitCommandLine(reinterpret_cast<const uint16_t*>(Line.c_str()), Buf, sizeof Buf,
                              Argv, 64, &Argc, &s.Bad);
  for (int i = 0; s.Result == CmdLineOk && i < Argc; i++) s.Args.push_back(Argv[i]);
  return s;
}

}  // namespace

// Backslashes stay as typed and a quote only opens or closes quoting.
TEST(WindowsCommandLine, SplitsAsUsersTypePaths) {
  struct Case {
    const char* Line;
    std::vector<std::string> Args;
  } const Cases[] = {
      {R"(discsift.exe "C:\a b\" "C:\c d\")", {"discsift.exe", R"(C:\a b\)", R"(C:\c d\)"}},
      {R"(discsift x.iso "C:\S\" --opt)", {"discsift", "x.iso", R"(C:\S\)", "--opt"}},
      {R"(discsift "" out)", {"discsift", "", "out"}},
      {R"(discsift x.iso "")", {"discsift", "x.iso", ""}},
      {R"("C:\Program Files\discsift.exe" E:)", {R"(C:\Program Files\discsift.exe)", "E:"}},
      {"discsift \t a.iso\t\tout  ", {"discsift", "a.iso", "out"}},
      {R"(discsift C:\VS" "Songs\x.iso)", {"discsift", R"(C:\VS Songs\x.iso)"}},
      {R"(discsift a\\"b c"\\ d)", {"discsift", R"(a\\b c\\)", "d"}},
      {R"(discsift "a""b")", {"discsift", "ab"}},
      {"discsift C:\\Musik\\Музыка\\backup.iso C:\\音楽\\😀",
       {"discsift", "C:\\Musik\\Музыка\\backup.iso", "C:\\音楽\\😀"}},
      {"", {""}},
      {"discsift", {"discsift"}},
  };
  for (const Case& c : Cases) {
    Split s = SplitLine(U16(c.Line));
    EXPECT_EQ(s.Result, CmdLineOk) << c.Line;
    EXPECT_EQ(s.Args, c.Args) << c.Line;
  }
}

// Refused before anything is made: a quote never closed (the argument
// would hold it), a lone surrogate (no UTF-8 for it); the index names the
// argument.
TEST(WindowsCommandLine, RefusesWhatNoPathHolds) {
  struct Case {
    std::u16string Line;
    int Result;
    int Bad;
  } const Cases[] = {
      {u"discsift x.iso \"C:\\out", CmdLineOpenQuote, 2},
      {u"discsift \"x.iso", CmdLineOpenQuote, 1},
      {std::u16string(u"discsift a") + char16_t(0xD800) + u".iso out", CmdLineSurrogate, 1},
      {std::u16string(u"discsift a.iso ") + char16_t(0xDC00), CmdLineSurrogate, 2},
      {std::u16string(u"discsift a.iso \"") + char16_t(0xD83D) + u"\"" + char16_t(0xDE00),
       CmdLineSurrogate, 2},
  };
  for (const Case& c : Cases) {
    Split s = SplitLine(c.Line);
    EXPECT_EQ(s.Result, c.Result) << U8(c.Line.substr(0, 9));
    EXPECT_EQ(s.Bad, c.Bad);
  }
  // The program's own name may leave its quote open: the system's affair.
  EXPECT_EQ(SplitLine(u"\"C:\\x y\\discsift.exe").Args,
            (std::vector<std::string>{"C:\\x y\\discsift.exe"}));
}

TEST(WindowsCommandLine, RefusesWhatDoesNotFit) {
  char Buf[8];
  char* Argv[3];
  int Argc, Bad;
  EXPECT_EQ(SplitCommandLine(reinterpret_cast<const uint16_t*>(u"d longer.iso"), Buf, sizeof Buf,
                             Argv, 3, &Argc, &Bad),
            CmdLineTooLong);
  EXPECT_EQ(SplitCommandLine(reinterpret_cast<const uint16_t*>(u"d a b c"), Buf, sizeof Buf, Argv,
                             3, &Argc, &Bad),
            CmdLineTooLong);
}

namespace {

const char16_t* const kCwd = u"C:\\Users\\me\\VS";

int DriveFolder(uint16_t Letter, uint16_t* Out, size_t OutLen) {
  if (Letter != 'E') return 0;
  std::u16string e = u"E:\\Backups";
  if (e.size() + 1 > OutLen) return 0;
  std::copy(e.c_str(), e.c_str() + e.size() + 1, Out);
  return 1;
}

std::string Wide(const std::string& Path, int* Result = nullptr) {
  static uint16_t Out[40000];
  int r = WinWidePath(Path.c_str(), reinterpret_cast<const uint16_t*>(kCwd), DriveFolder, Out,
                      sizeof Out / sizeof Out[0]);
  if (Result != nullptr) *Result = r;
  if (r != WinPathOk) return "";
  std::u16string w(reinterpret_cast<const char16_t*>(Out));
  return U8(w);
}

// A path of Len characters: Head, then "x" components.
std::string OfLength(const std::string& Head, size_t Len) {
  std::string p = Head;
  while (p.size() < Len) p += p.size() % 20 == 0 ? '\\' : 'x';
  if (p.back() == '\\') p.back() = 'y';
  return p;
}

}  // namespace

TEST(WindowsPaths, ShortPathsGoAsComposed) {
  for (const char* p : {"out//SONG3/MIX 1.txt", "./out/../SONG1", "D:x/SONG1", "\\\\server\\share/x",
                        "/SONG2/SONG.VR6", "C:\\Musik\\Музыка\\Songs/SONG1"})
    EXPECT_EQ(Wide(p), p);
}

// 248 characters and more: full, as GetFullPathNameW makes it, and prefixed.
TEST(WindowsPaths, LongPathsAreMadeFullAndPrefixed) {
  const std::string Long(250, 'L');  // with any head, 248 or more
  struct Case {
    std::string Path, Wide;
  } const Cases[] = {
      {"out//" + Long + "//SONG3/x.txt", "\\\\?\\C:\\Users\\me\\VS\\out\\" + Long + "\\SONG3\\x.txt"},
      {"/" + Long + "/SONG1/", "\\\\?\\C:\\" + Long + "\\SONG1\\"},
      {"./a/./" + Long + "/../b", "\\\\?\\C:\\Users\\me\\VS\\a\\b"},
      {"../../../../" + Long, "\\\\?\\C:\\" + Long},
      {"c:x/" + Long, "\\\\?\\C:\\Users\\me\\VS\\x\\" + Long},
      {"E:x/" + Long, "\\\\?\\E:\\Backups\\x\\" + Long},
      {"D:x/" + Long, "\\\\?\\D:\\x\\" + Long},
      {"D:\\" + Long + "\\", "\\\\?\\D:\\" + Long + "\\"},
      {"\\\\server\\share\\" + Long + "/SONG1", "\\\\?\\UNC\\server\\share\\" + Long + "\\SONG1"},
      {"//server/share/" + Long + "/../x", "\\\\?\\UNC\\server\\share\\x"},
  };
  for (const Case& c : Cases) EXPECT_EQ(Wide(c.Path), c.Wide) << c.Path;
}

TEST(WindowsPaths, TheLimitLiesAt248Characters) {
  std::string p247 = OfLength("D:\\", 247), p248 = OfLength("D:\\", 248);
  ASSERT_EQ(p247.size(), 247u);
  EXPECT_EQ(Wide(p247), p247);
  EXPECT_EQ(Wide(p248), "\\\\?\\" + p248);
  // Characters, not bytes: 247 characters of 491 bytes are short.
  std::string Cyr = "D:\\";
  for (int i = 0; i < 244; i++) Cyr += "ж";
  EXPECT_EQ(Wide(Cyr), Cyr);
  EXPECT_EQ(Wide(Cyr + "ж"), "\\\\?\\" + Cyr + "ж");
}

// A typed prefix: not made full, "/" read as "\", repeated ones collapsed.
TEST(WindowsPaths, TypedPrefixStaysAsTyped) {
  EXPECT_EQ(Wide("\\\\?\\C:\\VS//Songs/SONG1"), "\\\\?\\C:\\VS\\Songs\\SONG1");
  EXPECT_EQ(Wide("\\\\?\\UNC\\server\\share\\\\x/"), "\\\\?\\UNC\\server\\share\\x\\");
  EXPECT_EQ(Wide("\\\\?\\C:\\" + std::string(300, 'x') + "/./a"),
            "\\\\?\\C:\\" + std::string(300, 'x') + "\\.\\a");
}

TEST(WindowsPaths, RefusesWhatIsNoText) {
  int r;
  Wide("out\xff/SONG1", &r);
  EXPECT_EQ(r, WinPathNotUtf8);
}

// Components Windows cannot hold, refused in what the user types.
TEST(WindowsPaths, TypedComponents) {
  struct Case {
    const char* Path;
    int Result;
    size_t Bad;
  } const Cases[] = {
      {"C:\\VS\\Songs", WinPathOk, 0},
      {"..\\out\\.\\x", WinPathOk, 0},
      {"\\\\server\\share\\x", WinPathOk, 0},
      {"\\\\?\\C:\\x", WinPathOk, 0},
      {"C:\\VS\\CON\\x", WinPathDevice, 6},
      {"out/nul.txt", WinPathDevice, 4},
      {"out/Com1 .iso", WinPathDevice, 4},
      {"out/LPT\xc2\xb9", WinPathDevice, 4},
      {"out/COM10", WinPathOk, 0},
      {"out/CONSOLE", WinPathOk, 0},
      {"C:\\Songs.\\x", WinPathDotSpace, 3},
      {"C:\\Songs \\x", WinPathDotSpace, 3},
      {"out\\x.", WinPathDotSpace, 4},
  };
  for (const Case& c : Cases) {
    size_t Bad = 99;
    EXPECT_EQ(WinTypedPathFault(c.Path, &Bad), c.Result) << c.Path;
    EXPECT_EQ(Bad, c.Bad) << c.Path;
  }
}

// The folder levels start after the root, which is never a folder to make.
TEST(WindowsPaths, Roots) {
  struct Case {
    const char* Path;
    size_t Len;
  } const Cases[] = {
      {"C:", 2},
      {"C:x\\y", 2},
      {"C:\\x", 3},
      {"C:/x", 3},
      {"\\x", 1},
      {"\\\\server\\share\\x", 15},
      {"//server/share", 14},
      {"\\\\?\\C:\\x", 7},
      {"\\\\?\\UNC\\server\\share\\x", 21},
      {"out\\x", 0},
  };
  for (const Case& c : Cases) EXPECT_EQ(WinRootLen(c.Path), c.Len) << c.Path;
}

// Song names: one fixed Windows-1252 table, devices' names with "_".
TEST(WindowsNames, SongNamesBecomeFileNames) {
  struct Case {
    const char* Name;
    const char* File;
  } const Cases[] = {
      {"MIX 1", "MIX 1"},
      {"CON", "_CON"},
      {"con", "_con"},
      {"Prn", "_Prn"},
      {"AUX", "_AUX"},
      {"nUl", "_nUl"},
      {"COM0", "_COM0"},
      {"COM9", "_COM9"},
      {"lpt1", "_lpt1"},
      {"COM\xb9", "_COM\xc2\xb9"},
      {"LPT\xb2", "_LPT\xc2\xb2"},
      {"LPT\xb3", "_LPT\xc2\xb3"},
      {"COM\xb4", "COM\xc2\xb4"},
      {"COM10", "COM10"},
      {"CON1", "CON1"},
      {"CO", "CO"},
      {"CON_TXT", "CON_TXT"},
      {"\xdc" "bung", "\xc3\x9c" "bung"},
      {"\x80\x81\x8d\x8f\x90\x9d\x9f", "\xe2\x82\xac_____\xc5\xb8"},
      {"\xa0\xff", "\xc2\xa0\xc3\xbf"},
  };
  for (const Case& c : Cases) {
    char Out[WinNameLen];
    WinFileName(c.Name, Out);
    EXPECT_STREQ(Out, c.File) << c.Name;
  }
  // Twelve bytes from 0x80 up still fit.
  char Out[WinNameLen];
  WinFileName("\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80", Out);
  EXPECT_EQ(std::string(Out).size(), 36u);
}

TEST(WindowsNames, EveryHighByteHasOneCharacter) {
  int Unassigned = 0;
  for (int b = 0x80; b <= 0xFF; b++) {
    unsigned int c = Cp1252(static_cast<unsigned char>(b));
    EXPECT_TRUE(c >= 0x80 || c == '_') << b;
    if (c == '_') Unassigned++;
    for (int b2 = 0x80; b2 < b && c != '_'; b2++)
      EXPECT_NE(c, Cp1252(static_cast<unsigned char>(b2))) << b;
  }
  EXPECT_EQ(Unassigned, 5);
}

namespace {

// A simulated console: which streams are a console, and what each got.
struct Screen {
  bool Console[2] = {true, true};
  std::u16string Shown[2];  // through WriteConsoleW
  std::string Bytes[2];     // through WriteFile
  int WideCalls = 0;
} screen;

const SinkCalls kCalls = {
    [](int s) { return screen.Console[s] ? 1 : 0; },
    [](int s, const uint16_t* t, size_t n) {
      screen.Shown[s].append(reinterpret_cast<const char16_t*>(t), n);
      screen.WideCalls++;
      return 1;
    },
    [](int s, const char* b, size_t n) {
      screen.Bytes[s].append(b, n);
      return 1;
    },
};

void NewScreen(bool OutConsole, bool ErrConsole) {
  screen = Screen();
  screen.Console[SinkOut] = OutConsole;
  screen.Console[SinkErr] = ErrConsole;
  SinkReset();
}

}  // namespace

// A console gets UTF-16; a sequence cut between two writes waits for its
// end, in each stream apart.
TEST(WindowsConsole, ConsoleShowsUtf16AcrossSplitWrites) {
  const std::string Text = "Writing NAME file out/SONG1/Музыка 音楽 😀.txt\n";
  for (size_t Cut = 0; Cut <= Text.size(); Cut++) {
    NewScreen(true, true);
    ASSERT_TRUE(SinkWrite(&kCalls, SinkOut, Text.data(), Cut));
    const std::string E = "é";
    ASSERT_TRUE(SinkWrite(&kCalls, SinkErr, &E[0], 1));  // half of é, on the other stream
    ASSERT_TRUE(SinkWrite(&kCalls, SinkOut, Text.data() + Cut, Text.size() - Cut));
    ASSERT_TRUE(SinkWrite(&kCalls, SinkErr, &E[1], 1));
    EXPECT_EQ(screen.Shown[SinkOut], U16(Text)) << Cut;
    EXPECT_EQ(screen.Shown[SinkErr], u"é");
    EXPECT_TRUE(screen.Bytes[SinkOut].empty() && screen.Bytes[SinkErr].empty());
  }
  // Byte by byte, too.
  NewScreen(true, true);
  for (char c : Text) SinkWrite(&kCalls, SinkOut, &c, 1);
  EXPECT_EQ(screen.Shown[SinkOut], U16(Text));
}

// A file, a pipe or NUL (for which isatty is true, GetConsoleMode not):
// the bytes as they are, no byte order mark, even a cut sequence or no UTF-8.
TEST(WindowsConsole, ElsewhereTheBytesAsTheyAre) {
  NewScreen(false, true);
  const std::string Text = "Музыка \xff\r\n";
  SinkWrite(&kCalls, SinkOut, Text.data(), 3);
  SinkWrite(&kCalls, SinkOut, Text.data() + 3, Text.size() - 3);
  SinkWrite(&kCalls, SinkErr, "x\n", 2);
  EXPECT_EQ(screen.Bytes[SinkOut], Text);
  EXPECT_TRUE(screen.Shown[SinkOut].empty());
  EXPECT_EQ(screen.Shown[SinkErr], u"x\n");
}

// Bytes that are no UTF-8 show as U+FFFD; a sequence never ended as well.
TEST(WindowsConsole, NoUtf8ShowsAsReplacement) {
  struct Case {
    std::string Bytes;
    std::u16string Shown;
  } const Cases[] = {
      {"a\xff" "b", u"a\uFFFDb"},
      {"\xe2\x82" "A", u"\uFFFDA"},
      {"\xc0\xaf", u"\uFFFD\uFFFD"},
      {"\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"\xe2\x82", u"\uFFFD"},
      {"\xf0\x9f\x98" "A\xf0\x9f\x98\x80", u"\uFFFDA\U0001F600"},
  };
  for (const Case& c : Cases) {
    NewScreen(true, true);
    SinkWrite(&kCalls, SinkOut, c.Bytes.data(), c.Bytes.size());
    SinkFlush(&kCalls, SinkOut);
    EXPECT_EQ(screen.Shown[SinkOut], c.Shown) << c.Bytes;
  }
  // An all-ASCII run reaches the console unchanged.
  NewScreen(true, false);
  std::string Big(5000, 'a');
  SinkWrite(&kCalls, SinkOut, Big.data(), Big.size());
  EXPECT_EQ(U8(screen.Shown[SinkOut]), Big);
}

// The flags the wide layer opens with: never CREATE_ALWAYS (Windows refuses
// it on a hidden file such as the take state file), "w" cuts once open.
TEST(WindowsOpen, NeverCreateAlways) {
  const uint32_t R = static_cast<uint32_t>(WinGenericRead), W = WinGenericWrite;
  struct Case {
    const char* Mode;
    uint32_t Access, Disposition;
    int Cut, Flags;
  } const Cases[] = {
      {"rb", R, WinOpenExisting, 0, WinRdOnly | WinBinary},
      {"r", R, WinOpenExisting, 0, WinRdOnly | WinText},
      {"r+b", R | W, WinOpenExisting, 0, WinRdWr | WinBinary},
      {"wb", W, WinOpenAlways, 1, WinWrOnly | WinBinary},
      {"w", W, WinOpenAlways, 1, WinWrOnly | WinText},
      {"ab", W, WinOpenAlways, 0, WinWrOnly | WinAppend | WinBinary},
      {"ab+", R | W, WinOpenAlways, 0, WinRdWr | WinAppend | WinBinary},
      {"a+b", R | W, WinOpenAlways, 0, WinRdWr | WinAppend | WinBinary},
  };
  for (const Case& c : Cases) {
    WinOpenMode m;
    ASSERT_TRUE(WinOpenModeOf(c.Mode, &m)) << c.Mode;
    EXPECT_EQ(m.Access, c.Access) << c.Mode;
    EXPECT_EQ(m.Disposition, c.Disposition) << c.Mode;
    EXPECT_NE(m.Disposition, static_cast<uint32_t>(WinCreateAlways)) << c.Mode;
    EXPECT_NE(m.Disposition, static_cast<uint32_t>(WinTruncateExisting)) << c.Mode;
    EXPECT_EQ(m.Cut, c.Cut) << c.Mode;
    EXPECT_EQ(m.Flags, c.Flags) << c.Mode;
  }
  WinOpenMode m;
  for (const char* Bad : {"", "x", "rbb", "w++", "rt"}) EXPECT_FALSE(WinOpenModeOf(Bad, &m)) << Bad;
}

// A failure is told in Windows' words when its last error is the code the
// errno came from, through the wide layer or the C runtime; a code left by
// an earlier call is not.
TEST(WindowsReasons, SystemWordsOnlyForTheCodeBehindErrno) {
  struct Case {
    unsigned long code;  // GetLastError()
    int err;             // errno
    bool systemWords;
  };
  const Case cases[] = {
      {2, ENOENT, true},           {3, ENOENT, true},   {5, EACCES, true},        {32, EACCES, true},
      {112, ENOSPC, true},         {39, ENOSPC, true},  {183, EEXIST, true},      {206, ENAMETOOLONG, true},
      {206, ENOENT, true},  // the C runtime's "not found" for a name too long
      {21, EACCES, true},   // a drive not ready, as the C runtime counts it
      {1113, EILSEQ, true},        {1117, EIO, true},   // a code the layer does not name: EIO
      {0, EIO, false},             {2, ELOOP, false},   {5, ENOENT, false},       {183, ENOTDIR, false},
      {112, EIO, false},           {1117, ENXIO, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WinErrorGives(c.code, c.err) != 0, c.systemWords) << c.code << " " << c.err;
  EXPECT_EQ(WinErrnoOf(2), ENOENT);
  EXPECT_EQ(WinErrnoOf(32), EACCES);
  EXPECT_EQ(WinErrnoOf(9999), EIO);
}
