#include "files/find_record.h"

FindRecord find_record;
