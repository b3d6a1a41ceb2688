#pragma once

#include <QString>

// A count of bytes in Polish words, its digits grouped as Polish groups them:
// "1 bajt", "2 bajty", "5 bajtów", "1 234 bajty".
QString polishByteCount(qint64 count);
