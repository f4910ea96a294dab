#pragma once
// Placeholder; the loopback HTTP fixture lands with the fetcher.
