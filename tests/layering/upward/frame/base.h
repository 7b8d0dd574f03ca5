#pragma once
// Lowest layer of the layering check's fixture: includes nothing.
