// SPDX-License-Identifier: GPL-3.0-or-later
// The disc-mode rip: a whole disc into an image file, and the run around it.
#ifndef DISCSIFT_CDTOIMG_H
#define DISCSIFT_CDTOIMG_H

#include "drive.h"
#include "rescue.h"

// Copies every sector from 0 up to the lead-out into file_pathname, in
// chunks of data_buffer_size / 2048 sectors. data_buffer_size is at least
// 2048 and at most DATA_BUF_SIZE. Returns 1 when the whole disc was copied.
// A damaged disc is rescued (rescue.cpp): what cannot be read is zero-filled
// and the image is kept under the disc's own name with its map beside it,
// or the rescue of such a kept image goes on; LastRip tells what happened.
BOOL read_cd_to_image(char drive_letter, const char* file_pathname,
                      unsigned long data_buffer_size);

// The disc-mode run around the rip, called by main. disc_mode_rip rips the
// disc into iso_name (or goes on with the disc's kept image), prints
// "Process finished." when every sector was read, and returns the image to
// carve, or NULL when the run was interrupted or no rip began. disc_mode_end, after the
// carve, deletes the temporary image, or names the kept image and map.
char* disc_mode_rip(char drive_letter, char* iso_name);
void disc_mode_end(const char* iso_name);

#endif
