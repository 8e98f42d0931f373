#pragma once

// The fixed texts of the journal sheet: its writer puts them in, its import looks for them.
inline constexpr const char *kJournalHeader = "Код весов";
inline constexpr const char *kEndOfDocument = "Конец документа";
