#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QSize>
#include <QString>

// Decodes a TGA image: types 1 (colour-mapped), 2 (true colour), 3 (grey), 9, 10, 11 (their RLE forms);
// bottom-left and top-left origins (also right-to-left); 8, 15, 16, 24, 32 bits per pixel (colour maps of
// 15/16/24/32-bit entries); the ID field skipped; alpha kept for 32 bits (and the attribute bit for 16 when
// the descriptor says so).
// Returns a null QImage and sets *why for damaged or unsupported content; never reads outside the bytes.
//
// Output formats: grey 8-bit images come back as Format_Grayscale8, images with an alpha channel as
// Format_ARGB32, everything else as Format_RGB32. An alpha channel that is zero everywhere is taken for
// one the writer never filled, and the picture is shown opaque rather than invisible.
QImage DecodeTga(const QByteArray& bytes, QString* why = nullptr);

// Why a decode gave no image: the bytes are damaged (truncated, inconsistent, absurd sizes), or they are
// a TGA variant this decoder does not handle (Huffman-coded types, unknown depths or map entry sizes).
enum class TgaFault { None, Damaged, Unsupported };

// The same decode, also telling which kind of failure it was.
QImage DecodeTga(const QByteArray& bytes, QString* why, TgaFault* fault);

// How to decode: at the size a picture is shown at in shownSize (see ShownPictureSize; empty for
// the stored size), decoding row by row into the smaller picture without ever holding the stored
// size whole. The output formats are then Format_ARGB32 or Format_RGB32 (grey too).
struct TgaOptions {
    QSize shownSize;
};
QImage DecodeTga(const QByteArray& bytes, const TgaOptions& options, QString* why, TgaFault* fault);
// The same from a device positioned at the file's start, with size bytes: read a window at a time,
// so that neither the file nor (with a shownSize) the picture at its stored size is ever held whole.
QImage DecodeTga(QIODevice& device, qint64 size, const TgaOptions& options, QString* why, TgaFault* fault);

// True when the first bytes form a TGA header this decoder would accept (a type and depth it handles,
// a consistent colour map, sane dimensions). TGA has no magic number, so this is the content test for
// files whose name does not say ".tga"; it needs at least the 18 header bytes.
bool LooksLikeTgaHeader(const QByteArray& head);
