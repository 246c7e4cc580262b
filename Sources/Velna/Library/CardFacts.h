#pragma once
// What the study queue, the due counts and the card lists need of one card row, held for every card in place
// of the whole record: its texts are read from the store when a page asks for the card itself. A digest of
// the fields left out keeps equality meaning what it means for the whole record, so a change to a card's
// texts is still a change of the mirror.

#include "Decks.h"
#include "RowPrint.h"

#include <QByteArray>

#include <QHash>
#include <QString>

#include <optional>

struct CardFacts {
    QString id;
    std::optional<QString> noteId;
    std::optional<QString> deckId;
    double due = 0;
    double createdAt = 0;
    std::optional<double> deletedAt;
    qint64 state = 0;
    quint64 rest = 0; // digest of every other field of the card

    static CardFacts of(const Flashcard& card) {
        CardFacts facts;
        facts.id = card.id;
        facts.noteId = card.noteId;
        facts.deckId = shared(card.deckId);
        facts.due = card.schedule.due;
        facts.createdAt = card.createdAt;
        facts.deletedAt = card.deletedAt;
        facts.state = card.schedule.state;
        const Schedule& s = card.schedule;
        QByteArray rest;
        const auto add = [&rest](const auto& value) {
            rest.append(reinterpret_cast<const char*>(&value), sizeof value);
        };
        const auto addText = [&](const QString& text) {
            add(qsizetype(text.size()));
            rest.append(reinterpret_cast<const char*>(text.constData()), text.size() * 2);
        };
        add(int(card.kind));
        addText(card.front);
        addText(card.back);
        add(card.tags.size());
        for (const QString& tag : card.tags)
            addText(tag);
        for (double x : {s.stability, s.difficulty, s.lastReview.value_or(0), card.updatedAt})
            add(x == 0 ? 0.0 : x); // -0 is 0, as the record compares it
        for (qint64 n :
             {s.scheduledDays, s.learningSteps, s.reps, s.lapses, card.rev, qint64(s.lastReview.has_value())})
            add(n);
        facts.rest = rowPrint(rest);
        return facts;
    }

    // Read as the whole record would be: nothing when that cannot be read.
    static std::optional<CardFacts> fromJSON(const JSON& json) {
        const std::optional<Flashcard> card = Flashcard::fromJSON(json);
        return card ? std::optional(of(*card)) : std::nullopt;
    }

    bool isLive() const { return !deletedAt.has_value(); }
    bool operator==(const CardFacts&) const = default;

private:
    // Cards of one deck share one text for its id (per decoding thread).
    static std::optional<QString> shared(const std::optional<QString>& id) {
        if (!id) return id;
        thread_local QHash<QString, QString> seen;
        if (const auto found = seen.constFind(*id); found != seen.cend()) return *found;
        if (seen.size() > 1024) seen.clear();
        seen.insert(*id, *id);
        return id;
    }
};
