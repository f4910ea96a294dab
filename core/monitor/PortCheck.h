#pragma once

#include "monitor/CheckKind.h"
#include "sites/SiteConditions.h"

class PortProbe;
struct PortProbeResult;

// The check of a server's port, for an address "tcp://host:port": connects
// within the site's time-out and, when the site has a keyword, looks for it
// in what the server sends first (PortProbe). What it finds is told as a
// page's check is: "正常", "故障" when the server's words lack the keyword,
// and an error with its failure when no connection was made or nothing came.
// The site's conditions ("包含", "不包含", "匹配") hold for those words too.
class PortCheck : public CheckJob
{
    Q_OBJECT
public:
    PortCheck(CheckRequest request, CheckServices services, QObject* parent = nullptr);

    void start() override;

    static bool handles(const QString& url);
    static QString server(const QString& url);
    static CheckJob* create(CheckRequest request, CheckServices services, QObject* parent);

private:
    void probed(const PortProbeResult& result);

    PortProbe* m_probe = nullptr;
    // The site's conditions on what the server sends, as the check began.
    QList<PageCondition> m_conditions;
};
