/*
 * Converts byte strings to and from Qt text.
 */
#include "TextBytes.h"

#include <QStringDecoder>

QString TextFromBytes(std::string_view bytes) {
    const QByteArrayView view(bytes.data(), qsizetype(bytes.size()));
    // Stateless, so a truncated trailing sequence counts as an error and the whole input falls
    // back to Latin-1.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(view);
    if (decoder.hasError())
        return QString::fromLatin1(view);
    return text;
}

std::string BytesFromText(const QString& text) {
    return text.toUtf8().toStdString();
}
