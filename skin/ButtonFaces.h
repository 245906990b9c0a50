#pragma once
// The images behind a skinned button's faces: masks cut at the transparency colour, and the two
// faces a button can make from its hover face.

#include <QImage>
#include <QRgb>

// The mask of a face: white where the face holds its transparency colour, black elsewhere. The
// face itself is changed in place so that those pixels become transparent and keep whatever lies
// under the button when it is drawn. A null result means the mask could not be made.
QImage BuildMask(QImage& face, QRgb transparency);

// A grey version of a face (red 0.299, green 0.587, blue 0.114); pixels of the transparency
// colour stay as they are.
QImage GreyFace(const QImage& face, QRgb transparency);

// A darker version of a face: each component reduced by a quarter; pixels of the transparency
// colour stay as they are.
QImage DarkerFace(const QImage& face, QRgb transparency);
