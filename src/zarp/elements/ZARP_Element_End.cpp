#include "zarp/elements/ZARP_Element_End.h"

#include "portmon/PortContext.h"

bool ZARP_Element_End::Handle(ZARP_Document* /*document*/, void* context)
{
    JobMarks& marks = static_cast<PortContext*>(context)->GetJobMarks();
    marks.SetEndOfJob();
    marks.SetJobDataComplete();
    return true;
}
