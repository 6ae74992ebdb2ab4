// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a start of the program is a guided run: a musician who started it
// from the desktop rather than typing a command.
#ifndef DISCSIFT_GUIDEDSTART_H
#define DISCSIFT_GUIDEDSTART_H

// 1 for a guided run: "--guided" as the only argument, or followed by
// image paths only, which are then the discs as dropped ones are (on every
// system); or, in a console window of the program's own (OwnWindow: a double-click
// in Explorer, or images dropped on the program), no arguments at all, or
// only image paths (three or more characters, not an option). *FirstImage
// is then the index in argv of the first dropped image, or argc when there
// is none. Every other start is the plain run.
int EntersGuidedRun(int argc, char** argv, int OwnWindow, int* FirstImage);

#endif
