#pragma once
// Provider flags of a field: which statements the resolver uses it in.

namespace db {

enum TProviderFlag : int { pfInUpdate = 1, pfInWhere = 2, pfInKey = 4, pfHidden = 8 };
using TProviderFlags = int;

} // namespace db
