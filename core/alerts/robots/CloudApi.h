#pragma once

#include "alerts/AlertChannel.h"
#include "alerts/robots/RobotKind.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QString>

// The signed APIs of the two clouds that send text messages and make calls:
// Alibaba Cloud's RPC style (HMAC-SHA1 over the sorted, percent-encoded
// parameters, signature version 1.0) and Tencent Cloud's TC3-HMAC-SHA256.
// The kinds (AliyunSmsRobot, AliyunVoiceRobot, TencentSmsRobot,
// TencentVoiceRobot) say what they send; this signs it and reads the answer.
namespace CloudApi {

// Alibaba Cloud: `params` are the action's own; the common ones and the
// signature are added. A form POST to `input.url`.
RobotKind::Request aliyun(const QString& action, const QString& version,
                          QMap<QString, QString> params, const RobotKind::Input& input,
                          const QDateTime& now, const QString& nonce);
// RFC 3986 percent-encoding as Alibaba Cloud signs it (space as %20, ~ kept).
QByteArray aliyunEncode(const QString& text);
// Base64 of HMAC-SHA1(secret + "&", method + "&%2F&" + encoded sorted query).
QString aliyunSignature(const QMap<QString, QString>& params, const QString& secret,
                        const QByteArray& method);
// {"Code":"OK",...}, or the platform's code and message in Chinese.
AlertChannel::Delivery aliyunVerdict(const QByteArray& answer);

// Tencent Cloud: a JSON POST to `input.url`, the Authorization header
// signed for `service` ("sms", "vms") with the host the address names.
RobotKind::Request tencent(const QString& service, const QString& action, const QString& version,
                           const QString& region, const QJsonObject& payload,
                           const RobotKind::Input& input, const QDateTime& now);
QString tencentSignature(const QString& secretKey, const QString& service, const QByteArray& host,
                         const QByteArray& payload, qint64 timestamp);
// {"Response":{...}} without an Error, and (for text messages) every
// number's own SendStatusSet code "Ok"; else the failure in Chinese.
AlertChannel::Delivery tencentVerdict(const QByteArray& answer);

// "+8613800000000" for a mainland mobile number written without a prefix.
QString e164(const QString& number);

} // namespace CloudApi
