#pragma once
// Demo data for an empty database: two companies with logos, about 1,000 employees with
// their third-party rows and contracts, pending accounting movements of the first company
// for two process dates, its web-service row of type "C", the program "VNmTupex", countries
// and a subset of the political division of Colombia, and the user DEMO (password from the
// settings) allowed to run the program in both companies.
#include "appserver/settings.h"

#include <span>

namespace appserver {

class TDatabase;

/// The process dates that have pending movements, as ISO dates.
inline constexpr const char* kDemoProcessDates[] = {"2017-05-31", "2017-06-30"};

/// The chart of accounts of each demo company (the ERP service's demo books share it).
struct DemoAccount {
    const char* Code;
    const char* Name;
};
std::span<const DemoAccount> DemoAccounts();

/// True when the database has any company.
bool HasDemoData(TDatabase& db);
/// Fills an empty database in one transaction; rtl::EDatabaseError when it has companies.
void GenerateDemoData(TDatabase& db, const ServerSettings& settings);

}  // namespace appserver
