#include "core/cMemValue.h"

void cMemValue::store(const QByteArray& bytes)
{
    data = bytes;
    const int zero = bytes.indexOf('\0');
    text = QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
}
