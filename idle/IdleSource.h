// The desktop's word that the user has been away for the desktop's own idle
// time, with nothing holding idle off (a video playing, a presentation): what
// the resident watcher (--idle) starts the show on.
#pragma once

#include <QObject>

#include <memory>
#include <optional>
#include <string>

namespace idle {

class IdleSource : public QObject {
    Q_OBJECT

public:
    // The source that answers on this desktop; null when none does, with
    // the reason in whyNot. givenSeconds: the idle time the user gave, which
    // counts wherever the watcher asks for a time itself (GNOME, Wayland);
    // none for the desktop's own.
    static std::unique_ptr<IdleSource> ForThisDesktop(std::optional<unsigned> givenSeconds, std::string &whyNot);

    // What answers, for the watcher's first line.
    virtual std::string Name() const = 0;

signals:
    // The idle time has passed with no input and nothing holding it off;
    // once for each stretch of idleness.
    void Idle();
    // The source can tell idleness no more (its desktop went away); why, in
    // words for the user.
    void Lost(const QString &why);
};

} // namespace idle
