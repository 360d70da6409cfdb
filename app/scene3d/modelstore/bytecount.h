#pragma once

#include <QString>

// A size in bytes as a file's size is shown to the owner, everywhere the program
// shows one: decimal units (1 KB = 1000 bytes), whole kilobytes, megabytes with one
// decimal and larger units with two, trailing zeros dropped ("11 MB", "10.9 MB",
// "1.25 GB"); below a kilobyte the bytes ("512 字节").
QString byteCountText(qint64 bytes);
