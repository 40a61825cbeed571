import { describe, expect, it } from 'vitest';
import { shownAddress } from './openStore';

describe('a database address as shown', () => {
  it.each([
    ['postgresql://civora:s3cret@db.example/civora', 'postgresql://civora:***@db.example/civora'],
    [
      'postgres://civora:p@ss:w@rd@db.example:5433/civora',
      'postgres://civora:***@db.example:5433/civora',
    ],
    [
      'postgresql://civora@db.example/civora?password=s3cret&sslmode=require',
      'postgresql://civora@db.example/civora?password=***&sslmode=require',
    ],
    [
      'postgresql://civora@/civora?host=/run/postgresql&sslpassword=s3cret',
      'postgresql://civora@/civora?host=/run/postgresql&sslpassword=***',
    ],
    [
      'POSTGRESQL://civora@db.example/civora?PASSWORD=s3cret',
      'POSTGRESQL://civora@db.example/civora?PASSWORD=***',
    ],
    ['mysql://civora:s3cret@db.example/civora', 'mysql://civora:***@db.example/civora'],
    [
      'postgresql://civora@/civora?host=/run/postgresql',
      'postgresql://civora@/civora?host=/run/postgresql',
    ],
  ])('%s is shown as %s', (address, shown) => {
    expect(shownAddress(address)).toBe(shown);
  });
});
