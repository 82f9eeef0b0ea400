// Imported by the entry script just after the stores: every one of them is
// created (and has read its key) when this runs.
import { marquer } from './marques';

marquer('stores');
