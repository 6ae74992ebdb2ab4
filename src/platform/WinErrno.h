// SPDX-License-Identifier: GPL-3.0-or-later
// Windows' error codes and the errno values they become: one table for the
// wide layer's own calls, and the reason a failure is told with. Plain code
// for any system, so that the tests hold it to that.
#ifndef DISCSIFT_WINERRNO_H
#define DISCSIFT_WINERRNO_H

// The errno the wide layer sets for a failed call's GetLastError() code
// (EIO for a code it does not name).
int WinErrnoOf(unsigned long Code);

// Whether a failure that left Code as the last error can have set errno to
// Err: through the wide layer, or through the C runtime's own mapping (a
// write to a full disk). Then Code's text is the reason to show; otherwise
// Code is a leftover of an earlier call and errno's words are shown.
int WinErrorGives(unsigned long Code, int Err);

#endif
