#include "support/HttpFixture.h"
