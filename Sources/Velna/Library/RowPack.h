#pragma once
// Card facts packed for the store's cache of decoded rows: a plain binary form that reads back in a copy per
// text, where decoding the row's JSON again costs many times that. A packed form that does not read back
// whole gives nothing, and the row is decoded instead.

#include "CardFacts.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>

#include <optional>

namespace RowPack {
QByteArray pack(const CardFacts& card);

// Texts already held elsewhere (ids of notes and decks), which the records unpacked share instead of holding
// copies of their own.
using TextPool = QHash<QString, QString>;

template <typename Record> std::optional<Record> unpack(QByteArrayView packed, const TextPool& pool);
template <> std::optional<CardFacts> unpack<CardFacts>(QByteArrayView packed, const TextPool& pool);
} // namespace RowPack
