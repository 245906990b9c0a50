#pragma once
// Writes what the reader reads into the QTextDocument: runs of text in their character format,
// paragraphs, flattened table rows and pictures, within the limits the text layout can take
// (LayoutLimits.h). It reads the formatting in force from the reader's open groups.

#include "media/rtf/RtfState.h"
#include "media/rtf/RtfTables.h"

#include <QImage>
#include <QSizeF>
#include <QString>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <optional>

namespace rtf {

class DocumentWriter {
public:
    DocumentWriter(QTextDocument& document, const GroupStack& groups, const DocumentTables& tables);

    // A byte of 8-bit text (decoded with the run, in the font's code page) and a character of text.
    void AddByte(char byte);
    void AddChar(char16_t c);
    // \par, \cell, \row: they end something only in the document's text.
    void EndParagraph();
    void EndCell();
    void EndRow();
    void InsertPicture(const QImage& image, QSizeF size);
    // The memory for pictures is used up: the document ends before this one.
    void CutBeforePicture();
    // The end of the document's group, or of the input.
    void Finish();

    // Nothing more is written: the document ended, or is full.
    bool Finished() const { return finished_; }
    // Something of the text was left out because the document was full.
    bool LeftOut() const { return leftOut_; }

private:
    const GroupState& Top() const { return groups_.back(); }

    void BeginText();
    void DecodeRunBytes();
    void CommitRun();
    bool LimitRun(QString& text);
    bool RoomForParagraph();
    void WriteRun(QStringView text);
    static void KeepToText(QString& text);
    void ResolvePending();
    double LineHeight(int sizeHalfPoints) const;
    static double Spacing(const ParaProps& para);
    void MeasureRun(int start, QStringView text, double height);
    bool Fits(double paragraphHeight);
    void EndLine(int position, double emptyHeight);
    bool EndParagraphHeight();
    void Cut();
    QTextCharFormat CharFormat(const CharProps& props) const;
    static QTextBlockFormat BlockFormat(const ParaProps& para);

    QTextDocument& document_;
    const GroupStack& groups_;
    const DocumentTables& tables_;
    QTextCursor cursor_;
    bool finished_ = false;
    bool leftOut_ = false;

    CharProps runProps_;
    QByteArray runBytes_;
    QString runText_;
    bool pendingBreak_ = false;
    bool pendingCell_ = false;
    std::optional<ParaProps> rowPara_;  // the paragraph of a table row's first cell

    double linePixelsPerPoint_;
    double documentHeight_ = 0;    // estimated, of the paragraphs written whole
    double paragraphLines_ = 0;    // of the whole lines of the paragraph being written
    double lineHeight_ = 0;        // of the tallest item of the line being written
    int fitEnd_ = 0;               // where the last whole line that fits ends
    bool fitInParagraph_ = false;  // ... inside the paragraph being written, not at its end
    int pictures_ = 0;
    qsizetype written_ = 0;     // characters written to the document
    qsizetype paragraphs_ = 1;  // in the document
    qsizetype lineLength_ = 0;  // of the line being written
};

}  // namespace rtf
