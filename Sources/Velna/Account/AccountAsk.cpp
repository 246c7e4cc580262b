// The account's part in the assistant: the bearer token for each answer.
#include "Account.h"

#include "AuthClient.h"
#include "Background.h"

namespace {

// The token counts only when error is empty; the callback looks at error first.
struct TokenResult {
    QString token;
    std::optional<NetError> error;
};

} // namespace

std::unique_ptr<AnswerStream> Account::ask(const QList<AskEntry>& history, const std::optional<Note>& note,
                                           Lang lang) {
    // The request body is built here, before the token is asked for, so history and note need not
    // outlive this call.
    auto stream = std::make_unique<AnswerStream>(
        Endpoints::append(auth_->endpoints().actions, QStringLiteral("ai/chat")),
        Ask::body(history, note, lang));
    const std::shared_ptr<AuthClient> auth = auth_;
    const std::shared_ptr<Net::Cancel> cancel = cancel_;
    inBackground(
        worker, this,
        [auth, cancel] {
            // Shares the account's cancel object, so destroying the account also ends a token
            // request in flight.
            Net::Session session(cancel);
            TokenResult result;
            try {
                result.token = auth->token(session);
            } catch (const NetError& error) {
                result.error = error;
            }
            return result;
        },
        // A stream stopped or deleted meanwhile sends nothing.
        [stream = QPointer<AnswerStream>(stream.get())](const TokenResult& result) {
            // The caller owns the stream and may delete it while the token is fetched; the
            // QPointer is then null and the token is dropped.
            if (!stream) return;
            if (result.error)
                stream->fail(*result.error);
            else
                stream->start(result.token);
        });
    return stream;
}
