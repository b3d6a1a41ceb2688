#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

class QIODevice;

// What the window shows of a session: the child's bytes exactly as written, cut into rows at its
// line feeds, with the program's own rows (grey notes, sent lines) at their place in the stream.
// It is what the view draws, and what copy, save, find, the log and the tests read; it knows
// nothing of widgets, fonts or encodings.
//
// A row is one line of any length. A child's row holds its bytes with the line feed (and the CR
// before it) that ended it; a row of the program's own holds its text in UTF-8. A row of the
// program's own that comes in the middle of a child's line ends that row for the eye only: the
// child's next bytes start a row that continues the same line, so that saving gives back exactly
// what the child wrote.
//
// The transcript keeps the newest rows within a bound on everything it holds, bytes and index
// alike. The oldest rows go first, and a grey first row (RowKind::header) counts the lines and
// bytes that went. Adding costs what is added, never what is held.
class Transcript {
  public:
    // The bound of a new transcript: 256 MiB, bytes and index together.
    static constexpr std::size_t defaultBound = std::size_t(256) << 20;

    enum class RowKind : std::uint8_t {
        child,  // the child's bytes
        note,   // a grey note of the program's own
        sent,   // a line sent to the child
        header, // the grey first row that counts what went; only as row 0, only once any went
    };
    // How a child's row ends. Rows of the program's own always end with `lineFeed`.
    enum class RowEnd : std::uint8_t {
        open,       // the last row: its line goes on with the child's next bytes
        lineFeed,   // the child's LF ended it
        crLineFeed, // the child's CR LF ended it
        joined,     // a row of the program's own, or the end of a run, came before the line's end:
                    // the line's rest, if any, is the next child row of the same run
    };

    explicit Transcript(std::size_t bound = defaultBound);

    // The child's bytes as it wrote them, arrived at `msecsSinceEpoch`. Within a run, a row
    // whose line began before a row of the program's own goes on in a new child row.
    void appendOutput(std::string_view bytes, qint64 msecsSinceEpoch);
    // A row of the program's own, after everything appended so far.
    void appendNote(const QString& text, qint64 msecsSinceEpoch);
    void appendSent(const QString& line, qint64 msecsSinceEpoch);
    // The child of the current run is gone: its open line ends as it is (joined, with no line
    // feed added), and the next child's bytes start a row of their own. A run starts with the
    // first output after this; rows never hold bytes of two runs.
    void endRun();
    // Forgets everything, what went included.
    void clear();

    // Rows, the header included when there is one.
    qsizetype rowCount() const;
    RowKind kind(qsizetype row) const;
    RowEnd end(qsizetype row) const;
    // The row's bytes without the line feed or CR LF that ended it: the child's bytes, or the
    // UTF-8 text of a row of the program's own (the header's text is made when asked for).
    QByteArray rowBytes(qsizetype row) const;
    // The length of rowBytes(row), without making them.
    qsizetype rowLength(qsizetype row) const;
    // The bytes [from, from + length) of rowBytes(row), cut to the row: the part of a long row
    // that a paint needs, without a copy of the whole row.
    QByteArray rowSlice(qsizetype row, qsizetype from, qsizetype length) const;
    // Calls visit(piece) for the pieces of rowBytes(row) in [from, to), cut to the row, in order
    // and as they are held, without a copy, until it returns false.
    void forEachRowPiece(qsizetype row, qsizetype from, qsizetype to,
                         const std::function<bool(QByteArrayView)>& visit) const;
    // The row's bytes with its ending, exactly as held; empty for rows of the program's own.
    QByteArray childBytes(qsizetype row) const;
    // When the row's first byte arrived.
    qint64 rowTime(qsizetype row) const;
    // The number of the run the row belongs to, counted from 0 since the start or clear().
    std::uint32_t rowRun(qsizetype row) const;
    // The child rows' bytes of rows `from` to `to` (inclusive) with their endings, in order:
    // what the child wrote, without the program's own rows.
    QByteArray childBytesOfRows(qsizetype from, qsizetype to) const;
    // Calls visit(piece) for the pieces of childBytesOfRows(from, to), in order and as they are
    // held, without a copy, until it returns false.
    void forEachChildPiece(qsizetype from, qsizetype to,
                           const std::function<bool(QByteArrayView)>& visit) const;
    // childBytesOfRows(from, to).size(), from the index alone.
    qint64 childByteCount(qsizetype from, qsizetype to) const;

    // What went to keep within the bound, since the start or clear(): whole lines (a row of the
    // program's own is a line) and bytes.
    qint64 droppedLines() const;
    qint64 droppedBytes() const;
    // Rows that went, since the start or clear(): a view subtracts the growth of this count from
    // the rows it keeps its place by. The header is not one of them: its coming, with the first
    // rows that go (or the first head of a line cut), moves the rows down by one.
    qint64 rowsDropped() const;
    // Everything held, bytes and index alike, as the bound counts it.
    std::size_t memoryUsed() const;
    std::size_t bound() const;
    void setBound(std::size_t bytes);
    // The total of the child's bytes ever appended since the start or clear(), dropped or not.
    qint64 childBytesAppended() const;

    // Writes every child byte held, in order, exactly as written, without the rows of the
    // program's own. False when the device refused a write.
    bool writeChildBytes(QIODevice& device) const;

    // A place in the transcript: a row and a byte offset within rowBytes(row).
    struct Position {
        qsizetype row = 0;
        qsizetype byte = 0;
        friend bool operator==(const Position&, const Position&) = default;
    };
    // The first match of `needle` within a row (matches do not cross rows), starting at `from`
    // and going forward (a match that starts at `from` counts) or backward (a match that
    // starts before `from`), wrapping around the end. Case-insensitive compares ASCII letters
    // without case, every other byte as it is. Searches every row's bytes, the program's own
    // included; nothing for an empty needle or when no row holds it.
    std::optional<Position> find(QByteArrayView needle, Position from, bool forward,
                                 bool caseSensitive) const;

  private:
    struct Store;
    class Finder;
    template <class Visit>
    void forEachChildSpanOfRows(qsizetype from, qsizetype to, Visit&& visit) const;
    // Defined in Transcript.cpp; a pointer keeps the header free of the layout of the index.
    std::unique_ptr<Store> store;

  public:
    ~Transcript();
    Transcript(Transcript&&) noexcept;
    Transcript& operator=(Transcript&&) noexcept;
};
