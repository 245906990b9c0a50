#include "media/rtf/RtfDocumentWriter.h"

#include "media/rtf/LayoutLimits.h"
#include "media/rtf/RtfCodePages.h"

#include <QTextBlockFormat>
#include <QTextImageFormat>
#include <QUrl>

#include <algorithm>
#include <atomic>

namespace rtf {
namespace {

// A run of one format is written to the document once it holds this many characters, so that one
// long run never sits whole in the reader beside the document.
constexpr qsizetype RunChunk = 64 * 1024;

// Image resource names are unique across documents, since a view may show one after another.
std::atomic<quint64> imageSerial{0};

}  // namespace

DocumentWriter::DocumentWriter(QTextDocument& document, const GroupStack& groups, const DocumentTables& tables)
    : document_(document),
      groups_(groups),
      tables_(tables),
      cursor_(&document),
      linePixelsPerPoint_(EstimatedLinePixelsPerPoint()) {}

// Text collects in a run of one character format; bytes wait undecoded until the run ends or a
// decoded character follows, so the two bytes of a double-byte character meet even when they
// arrive as two \'hh escapes.
void DocumentWriter::BeginText() {
    if (pendingBreak_ || pendingCell_) ResolvePending();
    if (!(Top().chars == runProps_)) {
        CommitRun();
        runProps_ = Top().chars;
    }
}

void DocumentWriter::AddByte(char byte) {
    if (Top().chars.hidden) return;
    BeginText();
    runBytes_.append(byte);
    // An ASCII byte ends any double-byte character, so the bytes before it decode on their own.
    if (runBytes_.size() >= RunChunk && static_cast<unsigned char>(byte) < 0x80) CommitRun();
}

void DocumentWriter::AddChar(char16_t c) {
    if (Top().chars.hidden) return;
    BeginText();
    DecodeRunBytes();
    const auto font = tables_.fonts.find(runProps_.font);
    if (font != tables_.fonts.end() && font->second.codePage == SymbolCodePage) c = MapSymbolFontChar(c, font->second.name);
    runText_.append(QChar(c));
    if (runText_.size() >= RunChunk) CommitRun();
}

void DocumentWriter::DecodeRunBytes() {
    if (runBytes_.isEmpty()) return;
    const int codePage = tables_.CodePageOfFont(runProps_.font);
    if (codePage == SymbolCodePage)
        runText_.append(DecodeSymbolFont(runBytes_, tables_.FontName(runProps_.font)));
    else
        runText_.append(DecodeCodePage(runBytes_, codePage));
    runBytes_.clear();
}

void DocumentWriter::CommitRun() {
    if (finished_) {
        runBytes_.clear();
        runText_.clear();
        return;
    }
    DecodeRunBytes();
    if (runText_.isEmpty()) return;
    KeepToText(runText_);
    const bool full = LimitRun(runText_);
    WriteRun(runText_);
    runText_.clear();
    if (full && !finished_) {
        // What was written stays, up to its last character: the rest is left out.
        if (!pendingBreak_ && EndParagraphHeight()) cursor_.setBlockFormat(BlockFormat(rowPara_.value_or(Top().para)));
        pendingBreak_ = false;
        pendingCell_ = false;
        leftOut_ = true;
        finished_ = true;
    }
}

// Qt keeps the shapes of every character it has laid out, so the document ends after
// MaxDocumentCharacters (LayoutLimits.h). True when text ends here because the document is full.
bool DocumentWriter::LimitRun(QString& text) {
    const qsizetype room = MaxDocumentCharacters - written_;
    if (text.size() < room) return false;
    text.truncate(std::max<qsizetype>(room, 0));
    if (!text.isEmpty() && text.back().isHighSurrogate()) text.chop(1);
    return true;
}

// The document is full (MaxDocumentLines) after the paragraph written last: the rest is left out.
bool DocumentWriter::RoomForParagraph() {
    if (++paragraphs_ < MaxDocumentLines) return true;
    pendingBreak_ = false;
    pendingCell_ = false;
    leftOut_ = true;
    finished_ = true;
    return false;
}

// Qt lays out a paragraph whole, so a line longer than MaxLineLength goes on in a paragraph of its
// own, of the same format, as the text viewer cuts the long lines of plain text.
void DocumentWriter::WriteRun(QStringView text) {
    const QTextCharFormat format = CharFormat(runProps_);
    const double height = LineHeight(runProps_.size);
    qsizetype from = 0;
    while (from < text.size() && !finished_) {
        qsizetype to = from;
        while (to < text.size() &&
               (lineLength_ < MaxLineLength || text[to].isLowSurrogate() || text[to] == QChar::LineSeparator)) {
            lineLength_ = text[to] == QChar::LineSeparator ? 0 : lineLength_ + 1;
            ++to;
        }
        const int start = cursor_.position();
        cursor_.insertText(text.sliced(from, to - from).toString(), format);
        written_ += to - from;
        MeasureRun(start, text.sliced(from, to - from), height);
        from = to;
        if (from < text.size() && !finished_) {
            EndLine(cursor_.position(), height);
            if (finished_ || !RoomForParagraph()) break;
            const QTextBlockFormat paragraph = BlockFormat(rowPara_.value_or(Top().para));
            cursor_.setBlockFormat(paragraph);
            cursor_.insertBlock(paragraph, format);
            lineLength_ = 0;
            ++written_;
        }
    }
}

// The document model reads some characters as structure: line ends and the paragraph separator
// would open paragraphs behind the reader's back, and two noncharacters mark frames. Text that
// carries them (\'0d, \u8233) keeps its words and loses only those.
void DocumentWriter::KeepToText(QString& text) {
    qsizetype kept = 0;
    for (qsizetype k = 0; k < text.size(); ++k) {
        char16_t c = text[k].unicode();
        if ((c < 0x20 && c != u'\t') || c == 0xFDD0 || c == 0xFDD1) continue;
        if (c == 0x2029) c = u'\u2028';
        text[kept++] = QChar(c);
    }
    text.truncate(kept);
}

// Paragraph ends and cell ends are written only when something follows them: the last \par of a
// document is the end of its text (the control has no empty paragraph after it), and the last
// cell of a row needs no separator.
void DocumentWriter::ResolvePending() {
    CommitRun();
    if (finished_) return;
    if (pendingBreak_) {
        pendingBreak_ = false;
        if (!RoomForParagraph()) return;
        cursor_.insertBlock(QTextBlockFormat(), CharFormat(Top().chars));
        lineLength_ = 0;
        ++written_;
    }
    if (pendingCell_) {
        pendingCell_ = false;
        cursor_.insertText(QStringLiteral("\t"), CharFormat(Top().chars));
        ++lineLength_;
        ++written_;
    }
}

void DocumentWriter::EndParagraph() {
    if (Top().destination != Destination::Text) return;
    pendingCell_ = false;
    if (pendingBreak_)
        ResolvePending();
    else
        CommitRun();
    if (finished_ || !EndParagraphHeight()) return;
    cursor_.setBlockFormat(BlockFormat(rowPara_.value_or(Top().para)));
    rowPara_.reset();
    pendingBreak_ = true;
}

// Tables are shown flat: the cells of a row separated by tabs, each row a paragraph.
void DocumentWriter::EndCell() {
    if (Top().destination != Destination::Text) return;
    if (pendingCell_)
        ResolvePending();  // the cell before was empty: its separator still counts
    else
        CommitRun();
    // Writers reset the paragraph before \row (Word to the left, LibreOffice to the last cell's),
    // so the flattened row takes the alignment and indents of its first cell.
    if (!rowPara_) rowPara_ = Top().para;
    pendingCell_ = true;
}

void DocumentWriter::EndRow() {
    if (Top().destination != Destination::Text) return;
    pendingCell_ = false;
    EndParagraph();
}

void DocumentWriter::Finish() {
    CommitRun();
    if (finished_) return;  // cut short, already closed
    if (!pendingBreak_ && EndParagraphHeight()) cursor_.setBlockFormat(BlockFormat(rowPara_.value_or(Top().para)));
    finished_ = true;
}

// The text layout cannot take documents of any height (LayoutLimits.h), so the reader estimates
// the height of what it writes and stops after the last whole line that fits.

double DocumentWriter::LineHeight(int sizeHalfPoints) const { return sizeHalfPoints / 2.0 * linePixelsPerPoint_; }

double DocumentWriter::Spacing(const ParaProps& para) { return (para.spaceBefore + para.spaceAfter) / TwipsPerPixel; }

// Text just written from start on: its line breaks end lines, its characters make the current
// line at least as tall as their font.
void DocumentWriter::MeasureRun(int start, QStringView text, double height) {
    for (qsizetype k = 0; k < text.size() && !finished_; ++k) {
        if (text[k] == QChar::LineSeparator)
            EndLine(start + int(k), height);
        else
            lineHeight_ = std::max(lineHeight_, height);
    }
}

bool DocumentWriter::Fits(double paragraphHeight) {
    return documentHeight_ + paragraphHeight + Spacing(Top().para) <= MaxDocumentHeight;
}

// A line break at position: the line before it is whole.
void DocumentWriter::EndLine(int position, double emptyHeight) {
    const double line = std::max(lineHeight_, emptyHeight);
    if (!Fits(paragraphLines_ + line)) {
        Cut();
        return;
    }
    paragraphLines_ += line;
    lineHeight_ = 0;
    fitEnd_ = position;
    fitInParagraph_ = true;
}

// The paragraph being written ends: false (and the document cut) when it does not fit.
bool DocumentWriter::EndParagraphHeight() {
    const double paragraph = paragraphLines_ + std::max(lineHeight_, LineHeight(Top().chars.size));
    if (!Fits(paragraph)) {
        Cut();
        return false;
    }
    documentHeight_ += paragraph + Spacing(Top().para);
    paragraphLines_ = 0;
    lineHeight_ = 0;
    fitEnd_ = cursor_.position();
    fitInParagraph_ = false;
    return true;
}

// Drops everything after the last whole line that fit, and reads no further.
void DocumentWriter::Cut() {
    runBytes_.clear();
    runText_.clear();
    cursor_.setPosition(fitEnd_);
    cursor_.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor_.removeSelectedText();
    if (fitInParagraph_)  // the kept part of a paragraph whose end was not reached
        cursor_.setBlockFormat(BlockFormat(rowPara_.value_or(Top().para)));
    pendingBreak_ = false;
    pendingCell_ = false;
    leftOut_ = true;
    finished_ = true;
}

QTextCharFormat DocumentWriter::CharFormat(const CharProps& props) const {
    QTextCharFormat format;
    const auto font = tables_.fonts.find(props.font);
    if (font != tables_.fonts.end() && !font->second.name.isEmpty()) {
        format.setFontFamilies(QStringList{font->second.name});
        if (font->second.hint != QFont::AnyStyle) format.setFontStyleHint(font->second.hint);
    }
    format.setFontPointSize(props.size / 2.0);
    format.setFontWeight(props.bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(props.italic);
    format.setFontUnderline(props.underline);
    format.setFontStrikeOut(props.strike);
    const QColor foreground = tables_.ColorAt(props.foreground);
    if (foreground.isValid()) format.setForeground(foreground);
    const QColor background = tables_.ColorAt(props.background);
    if (background.isValid()) format.setBackground(background);
    if (props.verticalAlign == 1)
        format.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    else if (props.verticalAlign == 2)
        format.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    if (props.caps == 1)
        format.setFontCapitalization(QFont::AllUppercase);
    else if (props.caps == 2)
        format.setFontCapitalization(QFont::SmallCaps);
    return format;
}

QTextBlockFormat DocumentWriter::BlockFormat(const ParaProps& para) {
    QTextBlockFormat format;
    switch (para.alignment) {
    case 1: format.setAlignment(Qt::AlignRight); break;
    case 2: format.setAlignment(Qt::AlignHCenter); break;
    case 3: format.setAlignment(Qt::AlignJustify); break;
    default: format.setAlignment(Qt::AlignLeft); break;
    }
    // Negative indents reach into the page margin, which a view does not have.
    const int left = std::max(para.leftIndent, 0);
    format.setLeftMargin(left / TwipsPerPixel);
    format.setRightMargin(std::max(para.rightIndent, 0) / TwipsPerPixel);
    format.setTextIndent(std::max(para.firstIndent, -left) / TwipsPerPixel);
    format.setTopMargin(para.spaceBefore / TwipsPerPixel);
    format.setBottomMargin(para.spaceAfter / TwipsPerPixel);
    return format;
}

void DocumentWriter::CutBeforePicture() {
    CommitRun();
    if (finished_) return;
    fitEnd_ = cursor_.position();
    fitInParagraph_ = !pendingBreak_;
    Cut();
}

void DocumentWriter::InsertPicture(const QImage& image, QSizeF size) {
    const QUrl name(QStringLiteral("rtf-image:%1").arg(++imageSerial));
    document_.addResource(QTextDocument::ImageResource, name, image);
    CommitRun();
    if (finished_) return;
    if (pictures_ == MaxDocumentPictures) {
        // Pictures side by side add no height, yet each is painted: the count is bounded too.
        fitEnd_ = cursor_.position();
        fitInParagraph_ = !pendingBreak_;
        Cut();
        return;
    }
    ResolvePending();
    QTextImageFormat format;
    format.setName(name.toString());
    format.setWidth(size.width());
    format.setHeight(size.height());
    cursor_.insertImage(format);
    ++pictures_;
    lineHeight_ = std::max(lineHeight_, size.height());
}

}  // namespace rtf
