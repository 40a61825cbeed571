import '@testing-library/jest-dom/vitest';
import { cleanup } from '@testing-library/svelte';
import { afterEach } from 'vitest';

// Test globals are off, so Testing Library cannot register its own clean-up.
afterEach(cleanup);
