// "/job": answers the job-status XML of the port's printer, for one job or for all, and with
// action "cancel" first deletes that job or purges the printer's queue.
#pragma once

class ZARP_Document;

struct ZARP_Element_Job
{
    // The end-tag handler; its context is the port. The content becomes the answer.
    static bool Handle(ZARP_Document* document, void* context);
};
