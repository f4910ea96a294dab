#pragma once

// The kinds of channel, in the order the window lists them. Count stays
// last: the list of kinds (RobotKinds) is checked against it when compiled.
enum class RobotPlatform
{
    DingTalk,     // webhook address + 加签 secret
    WeCom,        // webhook address
    Feishu,       // webhook address + 签名校验 secret
    Webhook,      // any address; the body's schema is in the README
    ServerChan,   // https://sctapi.ftqq.com/<SendKey>.send
    PushPlus,     // https://www.pushplus.plus/send + token
    Bark,         // <server>/push + device key
    Telegram,     // https://api.telegram.org/bot<token>/sendMessage + chat id
    WxPusher,     // appToken + UIDs or topic ids
    AliyunSms,    // SendSms, signed with the AccessKey
    AliyunVoice,  // SingleCallByTts, one number a channel
    TencentSms,   // SendSms, TC3-HMAC-SHA256
    TencentVoice, // SendTtsVoice, one number a channel
    Count
};
