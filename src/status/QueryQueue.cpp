#include "status/QueryQueue.h"

QueryQueue::~QueryQueue() = default;
