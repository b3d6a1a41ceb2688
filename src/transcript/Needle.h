#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <cstddef>

// A word to find in bytes, with or without ASCII case.
class Needle {
  public:
    Needle(QByteArrayView bytes, bool caseSensitive);

    std::size_t size() const { return std::size_t(bytes.size()); }
    // The first match in [data, data + size), or null.
    const char* findIn(const char* data, std::size_t size) const;

  private:
    // Finds the places whose first and last bytes are the needle's, eight places at a time,
    // and compares the rest there; with or without folding the bytes it compares.
    template <bool fold> const char* findFiltered(const char* data, std::size_t size) const;
    template <bool fold> const char* findByte(const char* data, std::size_t size) const;
    template <bool fold> bool matchesAt(const unsigned char* hay) const;

    // Folded to lower case when case does not count.
    QByteArray bytes;
    bool folded;
};
