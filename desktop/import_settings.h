// The import job's process-wide settings, kept in memory only: how many pool workers the first
// asynchronous import starts, how long a source read must take before the job writes the other
// cache sizes, and whether reads look for an embedded ICC profile. Set them before imports start.
#pragma once

namespace osb {

// Held as a float (the setter converts, the getter truncates); 2 until set.
void set_import_thread_count(int count);
int import_thread_count();

// Seconds; a source read that takes strictly longer writes the other cache sizes. 1.2 until set.
void set_cache_time_threshold(float seconds);
float cache_time_threshold();

// False until set.
void set_import_read_icc(bool read);
[[nodiscard]] bool import_read_icc();

}  // namespace osb
