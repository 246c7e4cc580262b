#pragma once
// The signed-in user as the interface shows them.

#include <QString>
#include <optional>

struct Person {
    QString name;  // first and last name, the non-empty ones joined by a space; may be empty
    QString email; // may be empty
    std::optional<QString> imageURL;

    bool operator==(const Person&) const = default;
};
