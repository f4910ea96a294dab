/*
 * Holds one instance of each robot kind for the life of the program and finds it by platform or by
 * settings key. The type list `Kinds` is the single source: its order gives the ids checked at
 * compile time and the pointer table that all three lookups read. Because position equals enum
 * value, `of()` is a plain array index. Callers get pointers or references to these shared const
 * objects and must not delete them.
 */
#include "alerts/robots/RobotKinds.h"

#include "alerts/robots/AliyunSmsRobot.h"
#include "alerts/robots/AliyunVoiceRobot.h"
#include "alerts/robots/BarkRobot.h"
#include "alerts/robots/DingTalkRobot.h"
#include "alerts/robots/FeishuRobot.h"
#include "alerts/robots/PushPlusRobot.h"
#include "alerts/robots/ServerChanRobot.h"
#include "alerts/robots/TelegramRobot.h"
#include "alerts/robots/TencentSmsRobot.h"
#include "alerts/robots/TencentVoiceRobot.h"
#include "alerts/robots/WeComRobot.h"
#include "alerts/robots/WebhookRobot.h"
#include "alerts/robots/WxPusherRobot.h"

#include <array>
#include <cstddef>
#include <tuple>

namespace {

template <class... Kind> struct KindList
{
    static constexpr std::array<RobotPlatform, sizeof...(Kind)> ids{Kind::kId...};
    std::tuple<Kind...> kinds;
    // The pointers lead into this object's own tuple, so they are valid just as long as it lives
    // and stays where it is.
    std::array<const RobotKind*, sizeof...(Kind)> table() const
    {
        // The lambda must take its arguments by reference; by value, &k would be the address of a
        // copy that is gone on return.
        return std::apply(
            [](const Kind&... k) { return std::array<const RobotKind*, sizeof...(Kind)>{&k...}; },
            kinds);
    }
};

// A new kind: its file, its row here (in RobotPlatform's order) and its test.
using Kinds = KindList<DingTalkRobot, WeComRobot, FeishuRobot, WebhookRobot, ServerChanRobot,
                       PushPlusRobot, BarkRobot, TelegramRobot, WxPusherRobot, AliyunSmsRobot,
                       AliyunVoiceRobot, TencentSmsRobot, TencentVoiceRobot>;

// Swapping WeComRobot and FeishuRobot, for example, would put Feishu at index 1, where
// RobotPlatform(1) is WeCom, and stop the build.
constexpr bool eachInItsPlace()
{
    for (std::size_t i = 0; i < Kinds::ids.size(); ++i)
        if (Kinds::ids[i] != RobotPlatform(i))
            return false;
    return true;
}
static_assert(Kinds::ids.size() == std::size_t(RobotPlatform::Count),
              "every RobotPlatform needs its kind in the list");
static_assert(eachInItsPlace(), "the list follows RobotPlatform's order");

const std::array<const RobotKind*, Kinds::ids.size()>& table()
{
    // `kinds` has to be static and built before `t`, which points into it. Both are made on the
    // first call.
    static const Kinds kinds;
    static const auto t = kinds.table();
    return t;
}

} // namespace

const RobotKind& RobotKinds::of(RobotPlatform platform)
{
    const std::size_t i = std::size_t(platform);
    Q_ASSERT(i < table().size());
    // A value out of range, such as Count, stops a debug build at the assert; a release build gets
    // the first kind instead of reading past the array.
    return *table()[i < table().size() ? i : 0];
}

QList<const RobotKind*> RobotKinds::all()
{
    return QList<const RobotKind*>(table().begin(), table().end());
}

const RobotKind* RobotKinds::fromKey(const QString& key)
{
    // The given key is trimmed and lowered but the kind's own is not, so " WeCom " finds "wecom"
    // and a kind's `key()` must be all lower case to be found.
    for (const RobotKind* kind : table())
        if (kind->key() == key.trimmed().toLower())
            return kind;
    return nullptr;
}
