#pragma once
// The one error of every network feature. Thrown by value; callers that act on particular cases catch it and
// look at `kind`. It has no user-facing text: features word it themselves.

#include <QString>

class NetError {
public:
    enum class Kind {
        server,   // a reply arrived but could not be used: its HTTP status, and the operation's name
        refused,  // the backend or the authentication service refused: its code, and a message (may be empty)
        bad,      // a reply of the wrong kind: what was wrong
        offline,  // no reply at all: no connection, no host, deadline passed, cancelled
        signedOut // no valid session: none stored, or the server refused it
    };

    static NetError server(int status, const QString& context) { return {Kind::server, status, context, {}}; }
    static NetError refused(const QString& code, const QString& message) {
        return {Kind::refused, 0, code, message};
    }
    static NetError bad(const QString& text) { return {Kind::bad, 0, text, {}}; }
    static NetError offline() { return {Kind::offline, 0, {}, {}}; }
    static NetError signedOut() { return {Kind::signedOut, 0, {}, {}}; }

    Kind kind() const { return kind_; }
    int status() const { return status_; }             // server
    const QString& context() const { return first_; }  // server
    const QString& code() const { return first_; }     // refused
    const QString& message() const { return second_; } // refused
    const QString& text() const { return first_; }     // bad

    // The case name and its values, as in server(200, "push unanswered"), for failures nobody has words for.
    QString description() const;

    bool operator==(const NetError&) const = default;

private:
    NetError(Kind kind, int status, QString first, QString second)
        : kind_(kind), status_(status), first_(std::move(first)), second_(std::move(second)) {}

    Kind kind_;
    int status_;
    QString first_;
    QString second_;
};
