/*
 * Copies the state of each table row into plain values and builds a SiteOverview from them,
 * stamped with the given time. The groups and the model may be null, which leaves group names or
 * domain expiry empty; the table must not be null.
 */
#include "OverviewSnapshot.h"

#include "SiteTableModel.h"
#include "sites/SiteGroups.h"
#include "sites/SiteTable.h"

SiteOverview OverviewSnapshot::take(const SiteTable* table, const SiteGroups* groups,
                                    const SiteTableModel* model, const QDateTime& at)
{
    QList<SiteOverview::Site> sites;
    sites.reserve(table->count());
    // Row numbers start at 1, so a table of 3 rows is read as 1, 2, 3.
    for (int n = 1; n <= table->count(); ++n) {
        const SiteRowRef row = table->at(n);
        SiteOverview::Site s;
        s.id = row->id;
        s.name = row->name;
        s.url = SiteOverview::shownAddress(row->url);
        s.group = groups ? groups->groupOf(row->id) : QString();
        s.watched = row->checked;
        using K = CheckOutcome::Kind;
        using S = SiteOverview::Site::State;
        // Any other outcome kind counts as Unknown. Tampering and slowness are kept apart from the
        // state, so a site can be Up and tampered at once.
        s.state = row->outcome.kind == K::Success ? S::Up
                  : row->outcome.kind == K::Fault ? S::Fault
                  : row->outcome.kind == K::Error ? S::Error
                                                  : S::Unknown;
        s.tampered = row->tamper == TamperState::Tampered;
        s.slow = row->outcome.slow;
        // Without a fetch the certificate date keeps its default value.
        if (row->lastFetch)
            s.certificateEnds = row->lastFetch->certificateExpiry;
        if (model)
            s.domainEnds = model->domainExpiry(row->id);
        sites.append(std::move(s));
    }
    return SiteOverview::fromSites(sites, groups ? groups->names() : QStringList(), at);
}
