#pragma once

#include "alerts/robots/RobotKind.h"
#include "alerts/robots/RobotPlatform.h"

#include <QList>
#include <QString>

// The one list of robot kinds (RobotKinds.cpp); the window, duvidar.ini and
// the sender all read it.
namespace RobotKinds {

const RobotKind& of(RobotPlatform platform);
// In the order the window lists them.
QList<const RobotKind*> all();
// nullptr for a key no kind has: such a robot is refused, never guessed.
const RobotKind* fromKey(const QString& key);

} // namespace RobotKinds
