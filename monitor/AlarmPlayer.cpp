/*
 * Keeps the text of the latest command, while the open, playing and frame queries return constants
 * that do not depend on it.
 */
#include "monitor/AlarmPlayer.h"

// Placeholder until the SDL player lands.
struct AlarmPlayer::Private
{
};

AlarmPlayer::AlarmPlayer(QObject* parent) : QObject(parent), d(new Private) {}

AlarmPlayer::~AlarmPlayer()
{
    delete d;
}

void AlarmPlayer::setCommand(const QString& command)
{
    m_command = command;
}

bool AlarmPlayer::isOpen() const
{
    return false;
}

bool AlarmPlayer::isPlaying() const
{
    return false;
}

qint64 AlarmPlayer::framesPlayed() const
{
    return 0;
}
